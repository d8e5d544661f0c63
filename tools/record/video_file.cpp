#include "tools/record/video_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "machine/host_files.h"
#include "machine/stop_signals.h"
#include "tools/record/scale.h"
#include "tools/record/slice_pool.h"

// A picture to scale (and encode) as frame index, and what came of it.
struct Job {
    int64_t index;
    Picture picture;
};
struct Done {
    AVFrame* frame = nullptr;    // .mp4: the scaled picture
    AVPacket* packet = nullptr;  // .mkv: the picture encoded
    // The same picture as the newest (0) or the one before (1) of the two
    // last different pictures; -1 for a new one.
    int again = -1;
    std::string error;
};

namespace {

// The part file as FFmpeg's output, over its descriptor: each context reads
// and writes at a position of its own (pread, pwrite), so that a muxer that
// reads back what it wrote (.mp4's faststart) may open it again (io_open).
// FFmpeg never opens a name itself: OUT is a path, never a URL.
struct PartIo {
    int fd;
    int64_t position = 0;
};

int partRead(void* opaque, uint8_t* to, int size) {
    auto* io = static_cast<PartIo*>(opaque);
    ssize_t n;
    do n = pread(io->fd, to, size_t(size), io->position);
    while (n < 0 && errno == EINTR);
    if (n < 0) return AVERROR(errno);
    if (n == 0) return AVERROR_EOF;
    io->position += n;
    return int(n);
}

int partWrite(void* opaque, uint8_t* from, int size) {
    auto* io = static_cast<PartIo*>(opaque);
    for (int done = 0; done < size;) {
        ssize_t n = pwrite(io->fd, from + done, size_t(size - done), io->position);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return AVERROR(errno);
        done += int(n);
        io->position += n;
    }
    return size;
}

int64_t partSeek(void* opaque, int64_t offset, int whence) {
    auto* io = static_cast<PartIo*>(opaque);
    struct stat st;
    if ((whence & (AVSEEK_SIZE | SEEK_END)) && fstat(io->fd, &st) != 0) return AVERROR(errno);
    if (whence & AVSEEK_SIZE) return st.st_size;
    whence &= ~AVSEEK_FORCE;
    int64_t base = whence == SEEK_CUR ? io->position : whence == SEEK_END ? st.st_size : 0;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return AVERROR(EINVAL);
    if (base + offset < 0) return AVERROR(EINVAL);
    return io->position = base + offset;
}

AVIOContext* openPartIo(int fd, bool write) {
    constexpr int BufferSize = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(BufferSize));
    AVIOContext* pb = buffer ? avio_alloc_context(buffer, BufferSize, write, new PartIo{fd}, partRead,
                                                  write ? partWrite : nullptr, partSeek)
                             : nullptr;
    if (!pb) av_free(buffer);
    return pb;
}

// Flushes and frees the context (the descriptor stays open); the first
// error it met, or 0.
int closePartIo(AVIOContext*& pb) {
    if (!pb) return 0;
    if (pb->write_flag) avio_flush(pb);
    int error = pb->error;
    delete static_cast<PartIo*>(pb->opaque);
    av_freep(&pb->buffer);
    avio_context_free(&pb);
    return error;
}

// The muxer's opening of its own file again, for reading it back.
int openPartAgain(AVFormatContext* container, AVIOContext** pb, const char* url, int flags, AVDictionary**) {
    if (std::strcmp(url, container->url) != 0) return AVERROR(EPERM);
    *pb = openPartIo(*static_cast<int*>(container->opaque), flags & AVIO_FLAG_WRITE);
    return *pb ? 0 : AVERROR(ENOMEM);
}

int closePartAgain(AVFormatContext*, AVIOContext* pb) { return closePartIo(pb); }

}  // namespace

struct VideoFile::Streams {
    AVFormatContext* container = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* sound = nullptr;
    AVAudioFifo* pending = nullptr;  // sound not yet a whole codec frame, as s16
    AVPacket* packet = nullptr;
    int file = -1;  // the part file

    bool lossless = false;
    int width = 0, height = 0;
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
    std::vector<std::thread> workers;
    std::mutex lock;
    std::condition_variable jobReady, jobDone;
    std::deque<Job> jobs;
    std::map<int64_t, Done> done;
    int inFlight = 0;
    bool stopping = false;
    int64_t nextToWrite = 0;
    // The two last different pictures written, the newest first: .mp4 the
    // scaled picture, .mkv the encoded frame.
    Done written[2];
    // .mkv: FFV1 encoders the workers take in turn (each frame is a key frame).
    std::vector<AVCodecContext*> encoders, freeEncoders;
    std::condition_variable encoderFree;
    std::unique_ptr<SlicePool> slices;  // .mkv: the threads of the encoders' slices

    ~Streams() {
        {
            std::lock_guard<std::mutex> guard(lock);
            stopping = true;
        }
        jobReady.notify_all();
        for (std::thread& t : workers) t.join();
        for (auto& [index, d] : done) {
            av_frame_free(&d.frame);
            av_packet_free(&d.packet);
        }
        for (AVCodecContext*& e : encoders) avcodec_free_context(&e);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (container) {
            closePartIo(container->pb);
            avformat_free_context(container);
        }
        if (file >= 0) close(file);
        av_frame_free(&sound);
        for (Done& d : written) {
            av_frame_free(&d.frame);
            av_packet_free(&d.packet);
        }
        if (pending) av_audio_fifo_free(pending);
        av_packet_free(&packet);
    }

    void work();
    Done process(Job& job, Scaler& scaler, SwsContext*& yuvScaler, Picture& band);
};

namespace {

std::string ending(const std::string& path) {
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string e = path.substr(dot);
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return e;
}

std::string errorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

// The video encoder for the format: FFV1 with every frame a key frame (a
// picture seen again is then the same packet again, and any frame is a
// place to seek to), cut into slices that the pool runs, if given; or H.264
// for sharing.
AVCodecContext* openVideoEncoder(const AVCodec* codec, const VideoFormat& f, AVPixelFormat pixelFormat,
                                 AVFormatContext* container, std::string& why, const char* slices = "",
                                 SlicePool* pool = nullptr) {
    AVCodecContext* v = avcodec_alloc_context3(codec);
    v->width = f.width;
    v->height = f.height;
    v->time_base = AVRational{f.rateDen, f.rateNum};
    v->framerate = AVRational{f.rateNum, f.rateDen};
    // A 4:3 screen whatever the frame's size.
    av_reduce(&v->sample_aspect_ratio.num, &v->sample_aspect_ratio.den, 4 * f.height, 3 * f.width, 1 << 30);
    v->pix_fmt = pixelFormat;
    AVDictionary* options = nullptr;
    if (codec->id == AV_CODEC_ID_FFV1) {
        v->gop_size = 1;
        v->thread_count = 1;
        av_dict_set(&options, "level", "3", 0);
        av_dict_set(&options, "slicecrc", "0", 0);
        av_dict_set(&options, "slices", slices, 0);
    } else {
        // x264's frame threads: a fixed number, since its output depends on
        // it (the same file on every machine; with two, not even on every
        // run), and six: each holds frames of its own (about 12 MB at
        // 1440 x 1080), and past six each adds less speed than memory
        // (twelve are a fifth faster and hold 70 MB more). On two cores six
        // are no slower than two.
        v->thread_count = 6;
        v->gop_size = std::max(1, 2 * f.rateNum / f.rateDen);  // a key frame every 2 seconds at the most
        // BT.709 in limited range, as scaleToYuv converts, and tagged so:
        // untagged, players guess the matrix from the frame's size.
        v->colorspace = AVCOL_SPC_BT709;
        v->color_primaries = AVCOL_PRI_BT709;
        v->color_trc = AVCOL_TRC_BT709;
        v->color_range = AVCOL_RANGE_MPEG;
        av_dict_set(&options, "preset", "veryfast", 0);
        av_dict_set(&options, "tune", "animation", 0);
        av_dict_set_int(&options, "crf", f.quality, 0);
        // Near "medium" in quality in less than half its time: five reference
        // frames (the floor's palette cycle shows the same pictures again),
        // three B-frames placed without trying others, trellis, and no
        // sub-pixel search, so that no frame keeps half-pixel copies of
        // itself (5 MB each of the eleven frames kept; the file is a tenth
        // larger, as sharp). The lookahead runs two frames ahead of the frame
        // threads, not four: each frame it holds is 5 MB.
        av_dict_set(
            &options, "x264-params",
            "ref=5:mixed-refs=1:bframes=3:b-adapt=0:subme=0:trellis=1:rc-lookahead=5:sync-lookahead=2", 0);
    }
    if (container->oformat->flags & AVFMT_GLOBALHEADER) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int error = avcodec_open2(v, codec, &options);
    av_dict_free(&options);
    if (error < 0) {
        why = "cannot start the video encoder: " + errorText(error);
        avcodec_free_context(&v);
    } else if (pool) {
        pool->serve(v);
    }
    return v;
}

// Nearest neighbour by whole numbers, of count rows of the picture from row
// first: each pixel becomes a block of k.across x k.down.
void widen(const Picture& from, int first, int count, WholeScale k, Picture& to) {
    to.resize(from.width * k.across, count * k.down);
    const auto* src = reinterpret_cast<const uint32_t*>(from.rgb0.data()) + size_t(first) * from.width;
    auto* dst = reinterpret_cast<uint32_t*>(to.rgb0.data());
    for (int y = 0; y < count; ++y) {
        uint32_t* row = dst + size_t(y) * k.down * to.width;
        for (int x = 0; x < from.width; ++x)
            std::fill_n(row + x * k.across, k.across, src[size_t(y) * from.width + x]);
        for (int r = 1; r < k.down; ++r) std::copy_n(row, to.width, row + size_t(r) * to.width);
    }
}

}  // namespace

bool knownEnding(const std::string& path) {
    std::string e = ending(path);
    return e == ".mkv" || e == ".mp4";
}

bool losslessEnding(const std::string& path) { return ending(path) == ".mkv"; }

VideoFile::~VideoFile() { abandon(); }

void VideoFile::abandon() {
    if (s) fail("abandoned");
}

std::string VideoFile::fail(const std::string& why) {
    delete s;
    s = nullptr;
    if (!partPath.empty()) {
        hostRemove(partPath);
        keepOnStop(partPath);
        partPath.clear();
    }
    if (failure.empty()) failure = why.empty() ? "failed" : why;
    return failure;
}

int64_t VideoFile::bytes() const {
    return s && s->container && s->container->pb ? avio_tell(s->container->pb) : 0;
}

std::string VideoFile::open(const std::string& outPath, const VideoFormat& f) {
    path = outPath;
    format = f;
    bool lossless = losslessEnding(path);
    if (!knownEnding(path)) return "unknown ending (use .mkv or .mp4)";
    s = new Streams;

    static unsigned made = 0;
    s->file = hostOpenBeside(path, besideTag(path), false, made, partPath);
    if (s->file < 0) {
        partPath.clear();
        return fail("cannot write " + path + ": " + std::strerror(errno));
    }
    removeOnStop(partPath);
    if (avformat_alloc_output_context2(&s->container, nullptr, lossless ? "matroska" : "mp4",
                                       partPath.c_str()) < 0)
        return fail("no muxer");
    s->container->opaque = &s->file;
    s->container->io_open = openPartAgain;
    s->container->io_close2 = closePartAgain;
    // The same file every time: no random segment and track numbers, no
    // version of the libraries written.
    s->container->flags |= AVFMT_FLAG_BITEXACT;
    const AVCodec* videoCodec =
        lossless ? avcodec_find_encoder(AV_CODEC_ID_FFV1) : avcodec_find_encoder_by_name("libx264");
    const AVCodec* audioCodec = avcodec_find_encoder(lossless ? AV_CODEC_ID_FLAC : AV_CODEC_ID_AAC);
    if (!videoCodec || (f.sound && !audioCodec)) return fail("the encoders are missing from libavcodec");

    s->lossless = lossless;
    s->width = f.width;
    s->height = f.height;
    // FFV1 takes RGB as 0RGB32, what Scaler makes.
    s->pixelFormat = lossless ? AV_PIX_FMT_0RGB32 : AV_PIX_FMT_YUV420P;
    // An FFV1 encoder keeps a packet buffer of about 148 bytes a pixel,
    // zeroed, so resident: as many as fit in 96 MB, one at the least, take
    // frames in turn, and their slices share one pool of threads. One
    // encoder alone cuts its frames finer to keep the threads busy. The
    // stream's parameters come from one more with the same settings, which
    // encodes nothing.
    int encoders = lossless ? std::clamp(int(96e6 / (148.0 * f.width * f.height)), 1, 4) : 1;
    const char* slices = encoders > 1 ? "12" : "24";
    std::string why;
    AVCodecContext* v = s->video = openVideoEncoder(videoCodec, f, s->pixelFormat, s->container, why, slices);
    if (!v) return fail(why);
    // The workers encoding run slices too, and the run itself and the
    // scaling want cores of their own: more threads only preempt one
    // another, and a frame waits for a slice preempted.
    int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    if (lossless) s->slices = std::make_unique<SlicePool>(std::max(1, cores - encoders - 2));
    for (int i = 0; lossless && i < encoders; ++i) {
        s->encoders.push_back(
            openVideoEncoder(videoCodec, f, s->pixelFormat, s->container, why, slices, s->slices.get()));
        if (!s->encoders.back()) return fail(why);
    }
    // Pictures scale far faster than they encode: for .mkv a worker each
    // encoder and two more scaling ahead, for .mp4 (H.264 encodes on threads
    // of its own) two keep it fed. More would only hold more frames.
    int workers = lossless ? encoders + 2 : 2;
    s->freeEncoders = s->encoders;
    s->workers.reserve(size_t(workers));
    for (int i = 0; i < workers; ++i) s->workers.emplace_back([streams = s] { streams->work(); });
    s->videoStream = avformat_new_stream(s->container, nullptr);
    avcodec_parameters_from_context(s->videoStream->codecpar, v);
    s->videoStream->time_base = v->time_base;
    s->videoStream->avg_frame_rate = v->framerate;
    s->videoStream->sample_aspect_ratio = v->sample_aspect_ratio;

    int error = 0;
    if (f.sound) {
        AVCodecContext* a = s->audio = avcodec_alloc_context3(audioCodec);
        a->sample_rate = SoundRate;
        av_channel_layout_default(&a->ch_layout, 1);
        a->sample_fmt = lossless ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
        a->time_base = AVRational{1, SoundRate};
        if (!lossless) a->bit_rate = 128000;
        if (s->container->oformat->flags & AVFMT_GLOBALHEADER) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        a->flags |= AV_CODEC_FLAG_BITEXACT;  // AAC writes no version of libavcodec into the stream
        if ((error = avcodec_open2(a, audioCodec, nullptr)) < 0)
            return fail("cannot start the sound encoder: " + errorText(error));
        s->audioStream = avformat_new_stream(s->container, nullptr);
        avcodec_parameters_from_context(s->audioStream->codecpar, a);
        s->audioStream->time_base = a->time_base;
        s->sound = av_frame_alloc();
        s->pending = av_audio_fifo_alloc(AV_SAMPLE_FMT_S16, 1, SoundRate);
    }

    s->packet = av_packet_alloc();

    s->container->pb = openPartIo(s->file, true);
    if (!s->container->pb) return fail("out of memory");
    s->container->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* muxerOptions = nullptr;
    if (!lossless) av_dict_set(&muxerOptions, "movflags", "+faststart", 0);
    // No CRC-32 over each Matroska cluster: the writing thread would spend
    // more on it than on anything else but the run itself.
    if (lossless) av_dict_set(&muxerOptions, "write_crc32", "0", 0);
    error = avformat_write_header(s->container, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (error < 0) return fail("cannot write " + path + ": " + errorText(error));
    return "";
}

// Writes the packets an encoder has ready; with flush, all it holds.
static std::string drain(AVCodecContext* codec, AVStream* stream, AVFormatContext* container,
                         AVPacket* packet, const std::string& path) {
    for (;;) {
        int error = avcodec_receive_packet(codec, packet);
        if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return "";
        if (error < 0) return "encoding failed: " + errorText(error);
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        error = av_interleaved_write_frame(container, packet);
        if (error >= 0 && container->pb->error < 0) error = container->pb->error;
        if (error < 0) return "cannot write " + path + ": " + errorText(error);
    }
}

// The pictures of a run arrive faster than one thread scales them; workers
// take them in turn, and writeReady encodes and writes them in order.
void VideoFile::Streams::work() {
    Scaler scaler;
    SwsContext* yuvScaler = nullptr;
    Picture band;
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> guard(lock);
            jobReady.wait(guard, [&] { return stopping || !jobs.empty(); });
            if (stopping) break;
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        Done d = process(job, scaler, yuvScaler, band);
        {
            std::lock_guard<std::mutex> guard(lock);
            done[job.index] = d;
        }
        jobDone.notify_all();
    }
    sws_freeContext(yuvScaler);
}

// For H.264: the picture widened, then libswscale, which scales it to the
// frame and turns it into YUV in one pass. It takes the widened picture a
// band of rows at a time, from the top, with the same result as whole: a
// worker holds a band, not a picture of up to 1600 x 1200.
static bool scaleToYuv(const Picture& p, AVFrame* frame, SwsContext*& yuvScaler, Picture& band) {
    WholeScale k = wholeScale(p, frame->width, frame->height);
    yuvScaler =
        sws_getCachedContext(yuvScaler, p.width * k.across, p.height * k.down, AV_PIX_FMT_RGB0, frame->width,
                             frame->height, AVPixelFormat(frame->format),
                             SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (!yuvScaler) return false;
    // A context made again (the picture's size changed) starts at BT.601.
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(yuvScaler, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    constexpr int BandRows = 16;  // of the picture
    for (int first = 0; first < p.height; first += BandRows) {
        int count = std::min(BandRows, p.height - first);
        widen(p, first, count, k, band);
        const uint8_t* planes[1] = {band.rgb0.data()};
        int strides[1] = {band.width * 4};
        sws_scale(yuvScaler, planes, strides, first * k.down, count * k.down, frame->data, frame->linesize);
    }
    return true;
}

Done VideoFile::Streams::process(Job& job, Scaler& scaler, SwsContext*& yuvScaler, Picture& band) {
    Done d;
    AVFrame* frame = av_frame_alloc();
    frame->format = pixelFormat;
    frame->width = width;
    frame->height = height;
    bool scaled = av_frame_get_buffer(frame, 0) >= 0;
    if (scaled && lossless) scaler.scale(job.picture, width, height, frame->data[0], frame->linesize[0]);
    if (scaled && !lossless) scaled = scaleToYuv(job.picture, frame, yuvScaler, band);
    if (!scaled) {
        av_frame_free(&frame);
        d.error = "cannot scale the picture";
        return d;
    }
    frame->pts = job.index;
    if (!lossless) {
        d.frame = frame;
        return d;
    }
    AVCodecContext* encoder;
    {
        std::unique_lock<std::mutex> guard(lock);
        encoderFree.wait(guard, [&] { return !freeEncoders.empty(); });
        encoder = freeEncoders.back();
        freeEncoders.pop_back();
    }
    AVPacket* packet = av_packet_alloc();
    int error = avcodec_send_frame(encoder, frame);
    if (error >= 0) error = avcodec_receive_packet(encoder, packet);
    {
        std::lock_guard<std::mutex> guard(lock);
        freeEncoders.push_back(encoder);
    }
    encoderFree.notify_one();
    av_frame_free(&frame);
    // The packet holds its own copy of the bytes, not the encoder's buffer.
    if (error < 0) {
        d.error = "encoding failed: " + errorText(error);
        av_packet_free(&packet);
    } else {
        d.packet = packet;
    }
    return d;
}

std::string VideoFile::addFrame(const Picture& p) {
    if (!s) return failure;
    int again = p == recent[0] ? 0 : p == recent[1] ? 1 : -1;
    if (again >= 0) return addSeen(again);
    int64_t index = frameCount++;
    recent[1] = std::move(recent[0]);
    recent[0] = p;
    lastShown = 0;
    // A few pictures in flight per worker keep them busy; more only hold memory.
    int most = 2 * int(s->workers.size());
    for (;;) {
        writeReady(false);
        if (!s) return failure;
        std::unique_lock<std::mutex> guard(s->lock);
        s->jobDone.wait(guard, [&] { return s->inFlight < most || s->done.count(s->nextToWrite) != 0; });
        if (s->inFlight < most) {
            s->jobs.push_back({index, p});
            ++s->inFlight;
            s->jobReady.notify_one();
            break;
        }
    }
    writeReady(false);
    return s ? "" : failure;
}

std::string VideoFile::addFrameAgain() {
    if (!s) return failure;
    if (frameCount == 0) return fail("a frame again before any picture");
    return addSeen(lastShown);
}

// The next frame, showing the newest (0) or the one before (1) of the two
// last different pictures.
std::string VideoFile::addSeen(int again) {
    lastShown = again;
    {
        std::lock_guard<std::mutex> guard(s->lock);
        s->done[frameCount++].again = again;
    }
    writeReady(false);
    return s ? "" : failure;
}

// Writes a copy of the packet as frame index.
std::string VideoFile::writeCopy(const AVPacket* packet, int64_t index) {
    AVPacket* copy = av_packet_clone(packet);
    copy->pts = copy->dts = index;
    copy->duration = 1;
    copy->stream_index = s->videoStream->index;
    av_packet_rescale_ts(copy, s->video->time_base, s->videoStream->time_base);
    int error = av_interleaved_write_frame(s->container, copy);
    av_packet_free(&copy);
    if (error >= 0 && s->container->pb->error < 0) error = s->container->pb->error;
    return error < 0 ? "cannot write " + path + ": " + errorText(error) : "";
}

// Writes the frames done in order: all of them, waiting, with all.
void VideoFile::writeReady(bool all) {
    std::string why;
    while (why.empty() && s->nextToWrite < frameCount) {
        Done d;
        {
            std::unique_lock<std::mutex> guard(s->lock);
            if (all) s->jobDone.wait(guard, [&] { return s->done.count(s->nextToWrite) != 0; });
            auto it = s->done.find(s->nextToWrite);
            if (it == s->done.end()) return;
            d = it->second;
            s->done.erase(it);
            if (d.again < 0) --s->inFlight;
        }
        s->jobDone.notify_all();
        int64_t index = s->nextToWrite++;
        if (!d.error.empty()) {
            why = d.error;
            break;
        }
        if (d.again < 0) {
            av_frame_free(&s->written[1].frame);
            av_packet_free(&s->written[1].packet);
            s->written[1] = s->written[0];
            s->written[0] = d;
        }
        const Done& shown = s->written[std::max(0, d.again)];
        if (s->lossless) {
            // Every FFV1 frame is a key frame: a picture seen again is the same packet again.
            why = writeCopy(shown.packet, index);
        } else {
            AVFrame* frame = av_frame_clone(shown.frame);
            frame->pts = index;
            int error = avcodec_send_frame(s->video, frame);
            av_frame_free(&frame);
            if (error < 0) why = "encoding failed: " + errorText(error);
            if (why.empty()) why = drain(s->video, s->videoStream, s->container, s->packet, path);
        }
    }
    if (!why.empty()) fail(why);
}

std::string VideoFile::encodeSound(bool flush) {
    AVCodecContext* a = s->audio;
    int frameSize = a->frame_size > 0 ? a->frame_size : 4096;
    while (av_audio_fifo_size(s->pending) >= frameSize || (flush && av_audio_fifo_size(s->pending) > 0)) {
        int n = std::min(frameSize, av_audio_fifo_size(s->pending));
        std::vector<int16_t> samples(static_cast<size_t>(n));
        void* into[1] = {samples.data()};
        av_audio_fifo_read(s->pending, into, n);
        AVFrame* frame = s->sound;
        av_frame_unref(frame);
        frame->nb_samples = n;
        frame->format = a->sample_fmt;
        av_channel_layout_copy(&frame->ch_layout, &a->ch_layout);
        frame->sample_rate = a->sample_rate;
        if (av_frame_get_buffer(frame, 0) < 0) return "out of memory";
        if (a->sample_fmt == AV_SAMPLE_FMT_S16)
            std::memcpy(frame->data[0], samples.data(), size_t(n) * 2);
        else
            for (int i = 0; i < n; ++i)
                reinterpret_cast<float*>(frame->data[0])[i] = float(samples[size_t(i)]) / 32768.0f;
        frame->pts = soundSamples - av_audio_fifo_size(s->pending) - n;
        int error = avcodec_send_frame(a, frame);
        if (error < 0) return "encoding failed: " + errorText(error);
        std::string why = drain(a, s->audioStream, s->container, s->packet, path);
        if (!why.empty()) return why;
    }
    return "";
}

std::string VideoFile::addSound(const int16_t* samples, int count) {
    if (!s) return failure;
    if (!s->audio || count <= 0) return "";
    void* from[1] = {const_cast<int16_t*>(samples)};
    if (av_audio_fifo_write(s->pending, from, count) < count) return fail("out of memory");
    soundSamples += count;
    std::string why = encodeSound(false);
    return why.empty() ? why : fail(why);
}

std::string VideoFile::finish() {
    if (!s) return failure;
    std::string why;
    if (s->audio) {
        // The sound as long as the pictures.
        int64_t wanted = av_rescale(frameCount, int64_t(SoundRate) * format.rateDen, format.rateNum);
        int64_t extra = soundSamples - wanted;
        if (extra > 0) {
            int keep = std::max(0, av_audio_fifo_size(s->pending) - int(extra));
            std::vector<int16_t> kept(static_cast<size_t>(keep));
            void* into[1] = {kept.data()};
            av_audio_fifo_read(s->pending, into, keep);
            av_audio_fifo_reset(s->pending);
            soundSamples = soundSamples - extra;
            void* from[1] = {kept.data()};
            av_audio_fifo_write(s->pending, from, keep);
        } else if (extra < 0) {
            std::vector<int16_t> silence(size_t(-extra));
            void* from[1] = {silence.data()};
            av_audio_fifo_write(s->pending, from, int(-extra));
            soundSamples = wanted;
        }
        why = encodeSound(true);
        if (why.empty()) avcodec_send_frame(s->audio, nullptr);
        if (why.empty()) why = drain(s->audio, s->audioStream, s->container, s->packet, path);
    }
    if (why.empty()) {
        writeReady(true);
        if (!s) return failure;
    }
    if (why.empty() && !s->lossless) {
        avcodec_send_frame(s->video, nullptr);
        why = drain(s->video, s->videoStream, s->container, s->packet, path);
    }
    if (why.empty()) {
        int error = av_write_trailer(s->container);
        if (error >= 0 && s->container->pb->error < 0) error = s->container->pb->error;
        if (error >= 0) error = closePartIo(s->container->pb);
        if (error >= 0 && close(std::exchange(s->file, -1)) != 0) error = AVERROR(errno);
        if (error < 0) why = "cannot write " + path + ": " + errorText(error);
    }
    if (why.empty() && !hostMoveIntoPlace(partPath, path))
        why = "cannot write " + path + ": " + std::strerror(errno);
    if (why.empty()) keepOnStop(partPath);
    if (!why.empty()) return fail(why);
    delete s;
    s = nullptr;
    partPath.clear();
    return "";
}
