// The picture: mode 13h's 320 x 200 frame on the canvas, a whole-number
// nearest-neighbour scale, as many device pixels as the box allows at most,
// then the browser's smooth fit to the 4:3 box. Every pixel row is then as
// tall as the others. A canvas with alpha: an opaque one ({alpha: false})
// costs Chromium's compositor more at every picture (about 1.4% of a core at
// 60 a second).
export const canvas = document.querySelector('#screen');
const context = canvas.getContext('2d');
context.imageSmoothingEnabled = false;
export const picture = document.createElement('canvas');  // the 320 x 200 frame
picture.width = 320;
picture.height = 200;
const pictureContext = picture.getContext('2d');

export function fitPicture(width, height) {
    const w = Math.min(width, height * 4 / 3), h = w * 3 / 4, ratio = window.devicePixelRatio || 1;
    canvas.style.width = `${w}px`;
    canvas.style.height = `${h}px`;
    const sx = Math.max(1, Math.floor(w * ratio / 320)), sy = Math.max(1, Math.floor(h * ratio / 200));
    if (canvas.width !== 320 * sx || canvas.height !== 200 * sy) {
        canvas.width = 320 * sx;
        canvas.height = 200 * sy;
        context.imageSmoothingEnabled = false;  // a new size resets the context's state
        drawPicture();
    }
}

function drawPicture() {
    context.drawImage(picture, 0, 0, canvas.width, canvas.height);
}

// A mode set starts from a black picture, as the machine's does.
export function blackPicture() {
    pictureContext.fillRect(0, 0, 320, 200);
    drawPicture();
}

// A frame of 320 x 200 RGBA pixels.
export function showFrame(pixels) {
    pictureContext.putImageData(new ImageData(pixels, 320, 200), 0, 0);
    drawPicture();
}

// The picture as the page shows it, at 960 x 720: each pixel 3 x 3
// (nearest), then smoothly to 4:3.
export function pictureShot() {
    const sharp = document.createElement('canvas'), shot = document.createElement('canvas');
    [sharp.width, sharp.height, shot.width, shot.height] = [960, 600, 960, 720];
    const s = sharp.getContext('2d');
    s.imageSmoothingEnabled = false;
    s.drawImage(picture, 0, 0, 960, 600);
    shot.getContext('2d').drawImage(sharp, 0, 0, 960, 720);
    return shot;
}
