/*
 * Captures video from a V4L2 device and delivers it as 32-bit frames. Opening a node checks its
 * capabilities, creates a converter and lists the formats it can handle; the camera object then
 * owns both the descriptor and the converter. Starting maps the driver's buffers, queues them,
 * turns streaming on and launches a thread that waits for filled buffers, converts them and gives
 * them back to the driver. Stopping undoes this in reverse, with the thread joined before the
 * buffers are unmapped. Errors during streaming reach the caller through the failed callback, lost
 * or unusable pictures through dropped.
 */
#include "camera_capture/v4l2_camera.h"

#include <fcntl.h>
#include <libv4lconvert.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace fw::native::camera {
namespace {

constexpr unsigned kBufferCount = 4;

// Repeats a call that a signal interrupted, so callers see -1 only for other errors, with errno
// still set.
int xioctl(int fd, unsigned long request, void* arg) {
  int rc;
  do {
    rc = ::ioctl(fd, request, arg);
  } while (rc == -1 && errno == EINTR);
  return rc;
}

std::int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Compressed formats other than (M)JPEG cannot be turned into pictures by libv4lconvert.
bool convertible(const v4l2_fmtdesc& desc) {
  if ((desc.flags & V4L2_FMT_FLAG_COMPRESSED) == 0) return true;
  return desc.pixelformat == V4L2_PIX_FMT_MJPEG || desc.pixelformat == V4L2_PIX_FMT_JPEG;
}

std::vector<FrameRateRange> rates_of(int fd, std::uint32_t pixel_format, int width, int height) {
  std::vector<FrameRateRange> rates;
  v4l2_frmivalenum interval{};
  interval.pixel_format = pixel_format;
  interval.width = static_cast<std::uint32_t>(width);
  interval.height = static_cast<std::uint32_t>(height);
  // The driver lists intervals by index until the call fails, which ends the loop; a driver that
  // lists none yields an empty vector.
  for (interval.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0; ++interval.index) {
    if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
      const auto& d = interval.discrete;
      if (d.numerator == 0) continue;
      // An interval is seconds per frame, so the rate is its inverse: 1/30 gives 30, and
      // 1001/30000 gives about 29.97. A zero numerator is skipped above because it would divide by
      // zero.
      const double rate = static_cast<double>(d.denominator) / d.numerator;
      rates.push_back({rate, rate});
    } else {
      const auto& s = interval.stepwise;
      if (s.min.numerator == 0 || s.max.numerator == 0) break;
      // The longest interval gives the lowest rate, so max comes first: intervals from 1/30 to 1/5
      // become the range 5 to 30. One entry describes the whole range, hence the break.
      rates.push_back({static_cast<double>(s.max.denominator) / s.max.numerator,
                       static_cast<double>(s.min.denominator) / s.min.numerator});
      break;
    }
  }
  return rates;
}

std::vector<CaptureFormat> enumerate_formats(int fd) {
  std::vector<CaptureFormat> formats;
  v4l2_fmtdesc desc{};
  desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  for (desc.index = 0; xioctl(fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
    // Skipping here leaves gaps against the driver's own numbering, so an index into the returned
    // vector is not a driver index.
    if (!convertible(desc)) continue;
    v4l2_frmsizeenum size{};
    size.pixel_format = desc.pixelformat;
    std::vector<std::pair<int, int>> sizes;
    for (size.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
      if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        sizes.emplace_back(size.discrete.width, size.discrete.height);
      } else {
        // A range of sizes: its two ends stand for it.
        sizes.emplace_back(size.stepwise.min_width, size.stepwise.min_height);
        // When both ends are equal, the same size is listed twice.
        sizes.emplace_back(size.stepwise.max_width, size.stepwise.max_height);
        break;
      }
    }
    for (auto [w, h] : sizes) formats.push_back(CaptureFormat{w, h, desc.pixelformat, rates_of(fd, desc.pixelformat, w, h)});
  }
  return formats;
}

std::string system_error(const char* what) { return fmt::format("{}: {}", what, std::strerror(errno)); }

class V4l2Camera final : public CameraSource {
 public:
  V4l2Camera(int fd, v4lconvert_data* convert, std::vector<CaptureFormat> formats)
      : fd_(fd), convert_(convert), formats_(std::move(formats)) {
    // The device may already have a format set, so the active one is read from it rather than
    // assumed.
    read_active_format();
  }
  ~V4l2Camera() override {
    // The stream thread uses both the converter and the descriptor, so it has to end before either
    // is released.
    stop();
    v4lconvert_destroy(convert_);
    ::close(fd_);
  }

  const std::vector<CaptureFormat>& formats() const override { return formats_; }
  CaptureFormat active_format() const override { return active_; }

  std::expected<void, std::string> set_format(std::size_t index) override {
    if (index >= formats_.size()) return std::unexpected(std::string("no such format"));
    const CaptureFormat& wanted = formats_[index];
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = static_cast<std::uint32_t>(wanted.width);
    format.fmt.pix.height = static_cast<std::uint32_t>(wanted.height);
    format.fmt.pix.pixelformat = wanted.pixel_format;
    format.fmt.pix.field = V4L2_FIELD_ANY;
    if (xioctl(fd_, VIDIOC_S_FMT, &format) != 0) return std::unexpected(std::string(std::strerror(errno)));
    // S_FMT may succeed with a size or pixel format other than the one asked for, so the result is
    // read back from the device.
    read_active_format();
    return {};
  }

  bool set_frame_rate(int rate) override {
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The current parameters are fetched first, both to learn whether the interval can be set and
    // to leave the other fields as they were.
    if (xioctl(fd_, VIDIOC_G_PARM, &parm) != 0 || (parm.parm.capture.capability & V4L2_CAP_TIMEPERFRAME) == 0)
      return false;
    // The device takes seconds per frame: a rate of 30 is sent as 1/30. The driver may settle on a
    // nearby interval, so true means accepted, not exact.
    parm.parm.capture.timeperframe.numerator = 1;
    parm.parm.capture.timeperframe.denominator = static_cast<std::uint32_t>(rate);
    return xioctl(fd_, VIDIOC_S_PARM, &parm) == 0;
  }

  std::expected<void, std::string> start(StreamCallbacks callbacks) override {
    stop();
    if (auto mapped = map_buffers(); !mapped) {
      // Mapping can fail halfway; this releases the buffers obtained so far.
      unmap_buffers();
      return mapped;
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd_, VIDIOC_STREAMON, &type) != 0) {
      // The text is made before unmapping, whose own system calls could overwrite errno.
      const std::string error = system_error("VIDIOC_STREAMON");
      unmap_buffers();
      return std::unexpected(error);
    }
    stopping_.store(false);
    streaming_ = true;
    thread_ = std::thread([this, callbacks = std::move(callbacks)] { run(callbacks); });
    return {};
  }

  void stop() override {
    // streaming_ stays set even when the thread has ended by itself after an error, so this call
    // still joins it and frees the buffers. Repeated calls do nothing.
    if (!streaming_) return;
    stopping_.store(true);
    if (thread_.joinable()) thread_.join();
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    xioctl(fd_, VIDIOC_STREAMOFF, &type);
    unmap_buffers();
    streaming_ = false;
  }

 private:
  struct Mapped {
    void* start = MAP_FAILED;
    std::size_t length = 0;
  };

  void read_active_format() {
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // On failure the format read earlier stays in place.
    if (xioctl(fd_, VIDIOC_G_FMT, &format) != 0) return;
    device_format_ = format;
    active_ = CaptureFormat{static_cast<int>(format.fmt.pix.width), static_cast<int>(format.fmt.pix.height),
                            format.fmt.pix.pixelformat, {}};
    // G_FMT reports no frame rates, so they are taken from the listed format with the same pixel
    // format and size. Without a match the rates stay empty.
    for (const auto& f : formats_) {
      if (f.pixel_format == active_.pixel_format && f.width == active_.width && f.height == active_.height)
        active_.rates = f.rates;
    }
  }

  std::expected<void, std::string> map_buffers() {
    v4l2_requestbuffers request{};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd_, VIDIOC_REQBUFS, &request) != 0) return std::unexpected(system_error("VIDIOC_REQBUFS"));
    if (request.count == 0) return std::unexpected(std::string("VIDIOC_REQBUFS: no buffers"));
    // The driver may grant a different number than requested and writes it to request.count, so
    // the loop goes by that.
    for (unsigned i = 0; i < request.count; ++i) {
      v4l2_buffer buffer{};
      buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buffer.memory = V4L2_MEMORY_MMAP;
      buffer.index = i;
      if (xioctl(fd_, VIDIOC_QUERYBUF, &buffer) != 0) return std::unexpected(system_error("VIDIOC_QUERYBUF"));
      Mapped m;
      m.length = buffer.length;
      m.start = ::mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buffer.m.offset);
      if (m.start == MAP_FAILED) return std::unexpected(system_error("mmap"));
      // Recorded before it is queued, so unmap_buffers() also finds this mapping if queueing
      // fails.
      buffers_.push_back(m);
      if (xioctl(fd_, VIDIOC_QBUF, &buffer) != 0) return std::unexpected(system_error("VIDIOC_QBUF"));
    }
    return {};
  }

  void unmap_buffers() {
    for (auto& m : buffers_)
      if (m.start != MAP_FAILED) ::munmap(m.start, m.length);
    buffers_.clear();
    v4l2_requestbuffers request{};
    // Asking for zero buffers makes the driver free them. It comes after munmap because a driver
    // can refuse while they are still mapped.
    request.count = 0;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    xioctl(fd_, VIDIOC_REQBUFS, &request);
  }

  void run(const StreamCallbacks& callbacks) {
    const v4l2_format source = device_format_;
    v4l2_format target = source;
    const int width = static_cast<int>(source.fmt.pix.width), height = static_cast<int>(source.fmt.pix.height);
    target.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    // BGR24 takes three bytes per pixel with no padding: 1280×720 needs 3840 bytes a row and
    // 2,764,800 in all.
    target.fmt.pix.bytesperline = static_cast<std::uint32_t>(width) * 3;
    target.fmt.pix.sizeimage = target.fmt.pix.bytesperline * static_cast<std::uint32_t>(height);
    std::vector<unsigned char> bgr(target.fmt.pix.sizeimage);
    bool have_sequence = false;
    std::uint32_t last_sequence = 0;
    while (!stopping_.load()) {
      pollfd p{fd_, POLLIN, 0};
      // The 100 ms limit lets the loop notice stopping_ even when the device sends nothing.
      const int ready = ::poll(&p, 1, 100);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
        if (callbacks.failed) callbacks.failed(ready < 0 ? system_error("poll") : std::string("the device went away"));
        return;
      }
      if (ready == 0) continue;
      v4l2_buffer buffer{};
      buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buffer.memory = V4L2_MEMORY_MMAP;
      if (xioctl(fd_, VIDIOC_DQBUF, &buffer) != 0) {
        // The descriptor is non-blocking, so this means that no buffer is ready after all; the
        // loop polls again.
        if (errno == EAGAIN) continue;
        if (callbacks.failed) callbacks.failed(system_error("VIDIOC_DQBUF"));
        return;
      }
      // The driver's time is used only if it is marked as monotonic and is not zero. Otherwise the
      // time after dequeuing stands in, read from the same clock so that both kinds can be
      // compared.
      const bool monotonic =
          (buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC &&
          (buffer.timestamp.tv_sec != 0 || buffer.timestamp.tv_usec != 0);
      const std::int64_t pts = monotonic ? static_cast<std::int64_t>(buffer.timestamp.tv_sec) * 1'000'000'000 +
                                               static_cast<std::int64_t>(buffer.timestamp.tv_usec) * 1000
                                         : monotonic_ns();
      // Consecutive buffers differ by 1: after 7, a 10 means that 8 and 9 were lost, so 10 - 7 - 1
      // = 2 is reported. The first buffer has nothing to compare with, and a number that falls
      // back counts as no loss.
      if (have_sequence && buffer.sequence > last_sequence + 1 && callbacks.dropped)
        callbacks.dropped(buffer.sequence - last_sequence - 1);
      have_sequence = true;
      last_sequence = buffer.sequence;
      const bool damaged = (buffer.flags & V4L2_BUF_FLAG_ERROR) != 0 || buffer.index >= buffers_.size();
      int converted = -1;
      if (!damaged) {
        converted = v4lconvert_convert(convert_, &source, &target, static_cast<unsigned char*>(buffers_[buffer.index].start),
                                       static_cast<int>(buffer.bytesused), bgr.data(), static_cast<int>(bgr.size()));
      }
      // The picture now lies in bgr, so the driver may refill the buffer. Damaged buffers go back
      // too, or the driver would run out of them.
      xioctl(fd_, VIDIOC_QBUF, &buffer);
      // A failed conversion gives -1, which is also the starting value for damaged buffers, so
      // this test covers both as well as short pictures.
      if (converted < width * height * 3) {
        if (callbacks.dropped) callbacks.dropped(1);
        continue;
      }
      SampleRef frame = SampleRef::allocate(width, height);
      if (!frame) continue;
      for (int y = 0; y < height; ++y) {
        const unsigned char* in = bgr.data() + static_cast<std::size_t>(y) * width * 3;
        // Rows are placed by the frame's stride, which may exceed width * 4, while the input rows
        // are packed tightly.
        std::uint8_t* out = frame->pixels.get() + static_cast<std::ptrdiff_t>(y) * frame->stride;
        for (int x = 0; x < width; ++x, in += 3, out += 4) {
          out[0] = in[0];
          out[1] = in[1];
          out[2] = in[2];
          // The source has no alpha channel, so each pixel is made opaque.
          out[3] = 255;
        }
      }
      callbacks.frame(std::move(frame), pts);
    }
  }

  int fd_;
  v4lconvert_data* convert_;
  std::vector<CaptureFormat> formats_;
  CaptureFormat active_;
  v4l2_format device_format_{};
  std::vector<Mapped> buffers_;
  bool streaming_ = false;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace

std::expected<std::unique_ptr<CameraSource>, std::string> open_v4l2_camera(const std::string& path) {
  // Non-blocking, so that dequeuing cannot hang the stream thread and keep stop() waiting in join.
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(fmt::format("{}: {}", path, std::strerror(errno)));
  v4l2_capability caps{};
  if (xioctl(fd, VIDIOC_QUERYCAP, &caps) != 0) {
    const std::string error = fmt::format("{}: {}", path, std::strerror(errno));
    ::close(fd);
    return std::unexpected(error);
  }
  // capabilities describes the whole physical device, which may have several nodes; device_caps,
  // where the driver fills it in, describes just the node opened here.
  const std::uint32_t device_caps = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
  if ((device_caps & V4L2_CAP_VIDEO_CAPTURE) == 0 || (device_caps & V4L2_CAP_STREAMING) == 0) {
    ::close(fd);
    return std::unexpected(fmt::format("{}: not a streaming video capture device", path));
  }
  v4lconvert_data* convert = v4lconvert_create(fd);
  if (convert == nullptr) {
    ::close(fd);
    return std::unexpected(fmt::format("{}: the frame converter could not be created", path));
  }
  // The camera takes over fd and convert, so from here its destructor releases them.
  return std::unique_ptr<CameraSource>(new V4l2Camera(fd, convert, enumerate_formats(fd)));
}

}  // namespace fw::native::camera
