#pragma once
// A video file written through FFmpeg's libraries, its container chosen by
// the name's ending: .mkv lossless (FFV1, FLAC), .mp4 to share (H.264
// yuv420p, AAC). The file is written beside its name (openReplacing: a
// hidden name of its own, taking the permissions of a file it replaces) and
// renamed at the end, so a failed or interrupted run leaves nothing under
// the name, and runs to the same name at once each write a whole file.
//
// Pictures come in at their own size and are scaled to the file's: by the
// largest whole number that fits, nearest neighbour, then exactly to the
// frame (bilinear): for .mkv by Scaler, straight into the RGB that FFV1
// takes; for .mp4 by libswscale, which scales and turns RGB into YUV in one
// pass. Sound comes in as signed 16-bit mono at 48 kHz.
//
// Pictures are scaled by a few worker threads and encoded in order (FFV1's
// slices on a pool of threads its encoders share, H.264 on threads of its
// own); a picture equal to one of the two last different ones is not scaled
// again, and in .mkv (every FFV1 frame a key frame) its frame is the same
// packet.
#include <cstdint>
#include <string>

#include "tools/record/picture.h"

struct VideoFormat {
    int width = 1440, height = 1080;
    int rateNum = 70086, rateDen = 1000;  // frames a second, as a fraction
    bool sound = true;
};

class VideoFile {
public:
    static constexpr int SoundRate = 48000;

    VideoFile() = default;
    ~VideoFile();  // abandons a file not finished
    VideoFile(const VideoFile&) = delete;
    VideoFile& operator=(const VideoFile&) = delete;

    // Each returns an empty string, or why it failed (after which the file is gone).
    std::string open(const std::string& path, const VideoFormat& format);
    std::string addFrame(const Picture& picture);  // the next frame
    // The next frame, showing the same picture as the one before: for a
    // caller that knows it did not change, saving the comparison.
    std::string addFrameAgain();
    std::string addSound(const int16_t* samples, int count);
    // Flushes the encoders with the sound cut or padded to the pictures'
    // length, writes the trailer and renames the file to its name.
    std::string finish();
    // Ends the file unfinished: nothing is left of it.
    void abandon();

    int64_t frames() const { return frameCount; }
    int64_t bytes() const;

private:
    struct Streams;
    Streams* s = nullptr;
    int64_t frameCount = 0;
    int64_t soundSamples = 0;
    std::string path, partPath;
    std::string failure;  // why the file failed, once it has
    VideoFormat format;
    // The two last different pictures, the newest first: a picture seen
    // again (the text cursor blinking) is not scaled or encoded again.
    Picture recent[2];
    int lastShown = 0;  // which of them the frame before showed

    std::string addSeen(int again);
    void writeReady(bool all);
    std::string writeCopy(const struct AVPacket* packet, int64_t index);

    std::string fail(const std::string& why);
    std::string encodeSound(bool flush);
};

// Whether the name's ending is one VideoFile writes.
bool knownEnding(const std::string& path);
