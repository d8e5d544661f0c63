// The picture: the frame the machine scans out, mode 13h's 320 x 200 or
// text mode's 720 x 400, on the one canvas, as the monitor shows both. Scaled
// by the machine's one rule (machine/scale.h): each axis by the smallest
// whole number that reaches the 4:3 box's device pixels (nearest neighbour,
// the canvas's own pixels), then the browser's smooth fit down into the box,
// a reduction by less than 2, so edges stay one dot soft at most. A canvas with
// alpha: an opaque one ({alpha: false}) costs Chromium's compositor more at
// every picture (about 1.4% of a core at 60 a second).
export const canvas = document.querySelector('#screen');
const context = canvas.getContext('2d');
context.imageSmoothingEnabled = false;
export const picture = document.createElement('canvas');  // the frame at its own size
picture.width = 720;
picture.height = 400;
const pictureContext = picture.getContext('2d');
let box = null;  // {width, height}: the monitor's, as last fitted

// The whole number that takes frame dots to at least place dots (machine/scale.h).
const wholeNumberScale = (frame, place) => place <= frame ? 1 : Math.ceil(place / frame);

export function fitPicture(width, height) {
    box = {width, height};
    const w = Math.min(width, height * 4 / 3), h = w * 3 / 4, ratio = window.devicePixelRatio || 1;
    canvas.style.width = `${w}px`;
    canvas.style.height = `${h}px`;
    const sx = wholeNumberScale(picture.width, Math.round(w * ratio));
    const sy = wholeNumberScale(picture.height, Math.round(h * ratio));
    if (canvas.width !== picture.width * sx || canvas.height !== picture.height * sy) {
        canvas.width = picture.width * sx;
        canvas.height = picture.height * sy;
        context.imageSmoothingEnabled = false;  // a new size resets the context's state
        drawPicture();
    }
    // Shown from its first fit on: it appears at its size, and nothing moves while the page loads.
    canvas.classList.add('fitted');
}

function drawPicture() {
    context.drawImage(picture, 0, 0, canvas.width, canvas.height);
}

// A mode set starts from a black picture of the mode's size, as the machine's does.
export function blackPicture(width, height) {
    if (picture.width !== width || picture.height !== height) {
        picture.width = width;
        picture.height = height;
        if (box) fitPicture(box.width, box.height);
    }
    pictureContext.fillRect(0, 0, width, height);
    drawPicture();
}

// A frame of RGBA pixels at the picture's size, of which rows [top, bottom)
// are new: only those are put and drawn (a blinking cursor costs a band).
export function showFrame(pixels, top, bottom) {
    if (bottom <= top) return;
    const {width, height} = picture, rows = bottom - top, sy = canvas.height / height;
    pictureContext.putImageData(new ImageData(pixels.subarray(top * width * 4, bottom * width * 4), width, rows), 0, top);
    context.drawImage(picture, 0, top, width, rows, 0, top * sy, canvas.width, rows * sy);
}

// Mode 13h's picture as the page shows it, at 960 x 720: each pixel 3 x 3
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
