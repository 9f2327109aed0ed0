/*
 * Turns a segment description into the bytes of a SAC file and back. The writer that takes a
 * SegmentSpec builds its header first, then hands header and samples to the other overload, which
 * encodes them in memory and writes them in one go. Reading reverses this, trusting the header's
 * sample count only as far as the file's length bears it out. A caller that writes a series of
 * segments moves the start time on between them.
 */
#include "tools/SegmentWriter.h"

#include <bit>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "os/Paths.h"
#include "sac/sacHeader.h"

void setText(SacHeaderRecord& header, sac::Text field, const std::string& value) {
    // Field offsets count from the start of the header, while texts begins at the first text
    // field, hence the subtraction.
    char* start = header.texts.data() + (sac::offsetOf(field) - sac::kFirstTextOffset);
    const std::size_t width = sac::widthOf(field);
    // Blanking the whole field first removes the old value's tail: "STA" written over "-12345"
    // would otherwise read "STA345".
    std::memset(start, ' ', width);
    std::memcpy(start, value.data(), value.size() < width ? value.size() : width);
}

std::vector<unsigned char> encodeTrace(const SacHeaderRecord& header,
                                       const std::vector<float>& samples) {
    std::vector<unsigned char> bytes(sac::kHeaderBytes + 4 * samples.size());
    const HeaderBytes head = encodeHeader(header);
    std::memcpy(bytes.data(), head.data(), head.size());
    unsigned char* out = bytes.data() + sac::kHeaderBytes;
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (samples.empty()) return bytes;
    // Here the floats in memory already have the file's byte order, so one block copy does.
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, samples.data(), 4 * samples.size());
    } else {
        for (float x : samples) encodeFloat(x, out), out += 4;
    }
    return bytes;
}

SacHeaderRecord segmentHeader(const SegmentSpec& spec) {
    SacHeaderRecord h;
    h.floats.fill(-12345.0f);
    h.ints.fill(-12345);
    // Must come before the station and component are set, since it overwrites every text field.
    for (int t = 0; t < sac::kTextEnd; ++t) setText(h, static_cast<sac::Text>(t), "-12345");
    h[sac::delta] = spec.delta;
    h[sac::b] = spec.b;
    h[sac::nzyear] = spec.year;
    h[sac::nzjday] = spec.jday;
    h[sac::nzhour] = spec.hour;
    h[sac::nzmin] = spec.minute;
    h[sac::nzsec] = spec.second;
    h[sac::nzmsec] = spec.msec;
    h[sac::nvhdr] = 6;
    h[sac::npts] = static_cast<std::int32_t>(spec.samples.size());
    h[sac::iftype] = 1;
    h[sac::leven] = 1;
    setText(h, sac::kstnm, spec.station);
    setText(h, sac::kcmpnm, spec.component);
    if (!spec.samples.empty()) {
        double sum = 0;
        float lo = spec.samples[0], hi = spec.samples[0];
        for (float x : spec.samples) {
            sum += x;
            lo = x < lo ? x : lo;
            hi = x > hi ? x : hi;
        }
        h[sac::depmin] = lo;
        h[sac::depmax] = hi;
        h[sac::depmen] = static_cast<float>(sum / spec.samples.size());
        // The last sample lies one interval short of count times delta: 6000 samples at 0.01 s
        // from b = 0 end at 59.99.
        h[sac::e] = static_cast<float>(spec.b + (spec.samples.size() - 1.0) * spec.delta);
    }
    return h;
}

void writeSegment(const std::string& path, const SacHeaderRecord& header,
                  const std::vector<float>& samples) {
    std::vector<unsigned char> bytes = encodeTrace(header, samples);
    std::ofstream out(pathFromUtf8(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

void writeSegment(const std::string& path, const SegmentSpec& spec) {
    writeSegment(path, segmentHeader(spec), spec.samples);
}

SegmentOnDisk readSegment(const std::string& path) {
    std::ifstream in(pathFromUtf8(path), std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SegmentOnDisk segment;
    segment.fileBytes = bytes.size();
    if (bytes.size() < sac::kHeaderBytes)
        throw std::runtime_error(path + " is shorter than a header");
    HeaderBytes head;
    std::memcpy(head.data(), bytes.data(), head.size());
    segment.header = decodeHeader(head);
    // A negative npts must become 0 before the conversion to unsigned, which would make it huge.
    std::size_t n = segment.header[sac::npts] > 0 ? std::size_t(segment.header[sac::npts]) : 0;
    // Whole samples only: 402 bytes after the header give 100, and an npts of 1000 is then cut to
    // 100. The returned header keeps its npts as read.
    std::size_t available = (bytes.size() - sac::kHeaderBytes) / 4;
    if (n > available) n = available;
    segment.samples.resize(n);
    for (std::size_t k = 0; k < n; ++k)
        segment.samples[k] = decodeFloat(reinterpret_cast<const unsigned char*>(bytes.data()) +
                                         sac::kHeaderBytes + 4 * k);
    return segment;
}

// Carries from seconds up to years, for seconds of zero or more. Day 366 of 2020 at 23:59:30 plus
// 60 s gives second 30, minute 0, hour 0 and day 367, which the loop turns into day 1 of 2021.
void advanceStart(SegmentSpec& spec, long long seconds) {
    long long s = spec.second + seconds;
    long long m = spec.minute + s / 60;
    spec.second = static_cast<int>(s % 60);
    long long h = spec.hour + m / 60;
    spec.minute = static_cast<int>(m % 60);
    long long d = spec.jday + h / 24;
    spec.hour = static_cast<int>(h % 24);
    while (true) {
        int length =
            (spec.year % 4 == 0 && (spec.year % 100 != 0 || spec.year % 400 == 0)) ? 366 : 365;
        if (d <= length) break;
        d -= length;
        ++spec.year;
    }
    spec.jday = static_cast<int>(d);
}
