// Images and sounds: small pictures from ImageMagick and the engine's own writers, sounds
// from sox and oggenc.
#include "tools/fuzz_seeds/FuzzSeeds.h"

#include "base/2d/ImageData.h"
#include "base/2d/ImageUtil.h"
#include "base/2d/ImageUtilDDS.h"
#include "base/2d/ImageUtilHDR.h"
#include "base/2d/ImageUtilPNG.h"
#include "base/2d/ImageUtilTextureFile.h"
#include "base/audio/WaveFormat.h"
#include "tests/engine/scene/ShapesFileTestSupport.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fuzzseeds
{
namespace
{
using IF = ImageFormat;
using CT = ImageComponentType;

// One row of the picture tables below, from which saved() builds a surface. The rows are
// brace-initialised by position, so the order of the fields is part of every table: in
// {"bc1_mips.dds", IF::BC1, 3, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 1, 3, 8} the last four
// numbers are one layer, depth 1, last mip 3 and size 8.
struct Picture
{
    // Serves as scratch file name, seed name and label in the failure message, so it needs the
    // extension and must be unique within a target.
    const char* name;
    IF format;
    uint32_t channels;
    CT type;
    ImageKind kind;
    // Multiplies the pixel buffer and is separate from the six faces of a cube, which saved() adds
    // itself.
    uint32_t layers;
    uint32_t depth;
    // The index of the smallest level, not a count: 0 means one level, and 2 with size 4 means
    // 4x4, 2x2 and 1x1.
    uint32_t lastMip;
    // Width and height alike; every picture of these tables is square.
    uint32_t size;
};

// Writes the record through the engine's writer and reads the file back.
template <typename Save>
std::string saved(Corpus& corpus, const Picture& p, const std::string& file, Save save)
{
    ImageData record;
    record.width = record.height = p.size;
    record.depth = p.depth;
    record.numLayers = p.layers;
    record.lastMipLevel = p.lastMip;
    record.numChannels = p.channels;
    record.componentType = p.type;
    record.kind = p.kind;
    record.imageFormat = p.format;
    // Derived from lastMip, so a row can't ask for mips and deny having them.
    record.hasStoredMips = p.lastMip > 0;
    record.rawFormatAccepted = 1;
    // Bytes of one face of one layer with its whole mip chain.
    uint32_t perSurface = 0;
    // The bound is inclusive because lastMip is an index. Halving stops at 1 in each direction: a
    // plain picture has depth 1, and 1 >> 1 would make its second level 0 deep. The volume with
    // size 4, depth 4 and last mip 1 is counted as 4x4x4 plus 2x2x2.
    for (uint32_t level = 0; level <= p.lastMip; ++level)
        perSurface += ImageUtil::getTypeMemorySize(std::max(1u, p.size >> level), std::max(1u, p.size >> level),
                                                   std::max(1u, p.depth >> level), p.format, p.type);
    // The cast to size_t comes first so that the product isn't formed in 32 bits. A cube with one
    // layer gets six chains, an array of two layers gets two.
    std::vector<uint8_t> pixels(size_t(perSurface) * p.layers * (p.kind == ImageKind::Cube ? 6 : 1));
    // A fixed pattern, so the same row gives the same pixels on every run: 11, 48, 85 and so on.
    // As 37 is odd, the low byte passes through all 256 values before it repeats.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 37 + 11);
    // Half floats and floats from the pattern would hold NaNs; small values instead.
    if (p.type == CT::SIGNED_FLOAT)
        for (size_t i = 0; i + 4 <= pixels.size(); i += 4) {
            // i moves in steps of 4, so the values are sixteen fractions from 0 to 60/64 = 0.9375;
            // the float at byte 4 is 4/64 = 0.0625. They repeat every 64 bytes.
            const float value = float(i % 64) / 64.0f;
            // Copied bytewise because the buffer is an array of bytes, not of floats.
            std::memcpy(&pixels[i], &value, 4);
        }
    // The record points into the vector and holds no pixels of its own, so the vector must neither
    // be resized nor go out of scope before save has returned.
    record.data = pixels.data();
    record.dataSize = static_cast<uint32_t>(pixels.size());
    const std::string path = corpus.scratchPath(file);
    // save is any callable that takes a path and a record and returns whether it wrote the file. A
    // failure is reported under the picture's name, and the caller gets an empty string.
    if (!save(path.c_str(), record)) {
        corpus.fail(std::string("the engine did not write ") + p.name);
        return {};
    }
    // Reads back under the same scratch name that scratchPath was given, so the seed is exactly
    // what the writer put on disk.
    return corpus.scratchFile(file);
}

// Collects pictures from two sources, ImageMagick commands and the engine's writers, and hands
// each one to the reader target of its format. A selection also goes to image_dispatch_fuzz and
// web_image_overlay_fuzz, whose inputs mix formats.
void writeImages(Corpus& corpus)
{
    // ImageMagick's pictures: the colour types, depths and interlacing of each format.
    const Made magick[] = {
        {"gray.png", "convert -strip -size 7x5 gradient: -colorspace Gray -depth 8 PNG8:gray.png"},
        {"rgb.png", "convert -strip -size 6x4 gradient:red-blue PNG24:rgb.png"},
        {"rgba.png", "convert -strip -size 5x5 gradient:red-none PNG32:rgba.png"},
        {"rgb16.png", "convert -strip -size 4x3 gradient:green-white -depth 16 PNG48:rgb16.png"},
        {"palette.png", "convert -strip -size 8x2 xc:red xc:blue +append -colors 4 PNG8:palette.png"},
        {"grayalpha.png", "convert -strip -size 4x4 gradient:black-none -colorspace Gray -type GrayscaleAlpha "
                          "PNG:grayalpha.png"},
        {"interlaced.png", "convert -strip -size 9x9 gradient:yellow-black -interlace PNG PNG24:interlaced.png"},
        {"rgb.jpg", "convert -strip -size 16x8 gradient:red-blue -quality 80 rgb.jpg"},
        {"gray.jpg", "convert -strip -size 8x8 gradient: -colorspace Gray gray.jpg"},
        {"progressive.jpg", "convert -strip -size 17x9 gradient:green-white -interlace JPEG progressive.jpg"},
        {"subsampled.jpg", "convert -strip -size 16x16 gradient:blue-yellow -sampling-factor 2x2 subsampled.jpg"},
        {"cmyk.jpg", "convert -strip -size 8x8 gradient:cyan-magenta -colorspace CMYK cmyk.jpg"},
        {"magick.hdr", "convert -strip -size 6x4 gradient:red-blue -depth 32 magick.hdr"},
        // Scanlines from 8 pixels on are run-length coded: runs of one colour and literals.
        {"runs.hdr", "convert -strip -size 20x2 xc:red xc:blue -append -depth 32 runs.hdr"},
        {"literals.hdr", "convert -strip -size 40x3 gradient:green-white -depth 32 literals.hdr"},
        {"magick_dxt1.dds", "convert -strip -size 8x8 gradient:red-blue -define dds:compression=dxt1 "
                            "-define dds:mipmaps=1 magick_dxt1.dds"},
        {"magick_rgba.dds", "convert -strip -size 4x4 gradient:red-none -define dds:compression=none magick_rgba.dds"},
    };
    // The file extension decides the target. Whatever is not .png, .jpg or .hdr ends in the last
    // branch and is treated as DDS, so a row of a new format needs a branch of its own before that
    // one.
    for (const Made& m : magick) {
        const std::string bytes = corpus.make(m);
        const std::string name = m.name;
        // A command that gave no bytes adds no seed, and the rows after it still run.
        if (bytes.empty())
            continue;
        // Web images: one grey channel, RGBA and a JPEG.
        if (name == "gray.png" || name == "rgba.png" || name == "rgb.jpg")
            corpus.add("web_image_overlay_fuzz", name, bytes);
        if (name.ends_with(".png")) {
            corpus.add("png_reader_fuzz", name, bytes);
            if (name == "rgba.png" || name == "palette.png")
                corpus.add("image_dispatch_fuzz", name, bytes);
        } else if (name.ends_with(".jpg")) {
            corpus.add("jpeg_reader_fuzz", name, bytes);
            if (name == "rgb.jpg")
                corpus.add("image_dispatch_fuzz", name, bytes);
        } else if (name.ends_with(".hdr")) {
            corpus.add("hdr_reader_fuzz", name, bytes);
            corpus.add("image_dispatch_fuzz", name, bytes);
        } else {
            // The DDS target takes its options from the last byte: 0, the plain request.
            corpus.add("dds_reader_fuzz", name, bytes + std::string(1, '\0'));
            // The bare file this time: the trailing option byte belongs to the DDS target's input
            // and not to the picture.
            corpus.add("image_dispatch_fuzz", name, bytes);
        }
    }

    // The engine's DDS writer: plain, block-compressed, extension-header, cube, array and
    // volume surfaces, with and without mips.
    const Picture dds[] = {
        {"rgba.dds", IF::RGBA, 4, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 1, 2, 4},
        {"bgr.dds", IF::BGR, 3, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 1, 0, 4},
        {"r8.dds", IF::R, 1, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 1, 0, 4},
        {"bc1_mips.dds", IF::BC1, 3, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 1, 3, 8},
        {"bc2.dds", IF::BC2, 4, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 1, 0, 8},
        {"bc3.dds", IF::BC3, 4, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 1, 1, 8},
        {"bc4.dds", IF::BC4, 1, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 1, 0, 8},
        {"bc5s.dds", IF::BC5S, 2, CT::SIGNED_BYTE, ImageKind::Plain, 1, 1, 0, 8},
        {"bc6.dds", IF::BC6, 3, CT::UNSIGNED_HALF, ImageKind::Plain, 1, 1, 1, 8},
        {"cube_bc1.dds", IF::BC1, 3, CT::UNSIGNED_BYTE, ImageKind::Cube, 1, 1, 1, 4},
        {"array_bc3.dds", IF::BC3, 4, CT::UNSIGNED_BYTE, ImageKind::Array, 2, 1, 0, 4},
        {"volume_rgba.dds", IF::RGBA, 4, CT::UNSIGNED_BYTE, ImageKind::Volume, 1, 4, 1, 4},
        {"float_rgba.dds", IF::RGBA, 4, CT::SIGNED_FLOAT, ImageKind::Plain, 1, 1, 0, 2},
    };
    // Each surface is written to the scratch file of its own name, then given to the DDS target
    // with the same zero option byte as above.
    for (const Picture& p : dds) {
        const std::string bytes = saved(corpus, p, p.name, ImageUtil::saveDDS);
        corpus.add("dds_reader_fuzz", p.name, bytes + std::string(1, '\0'));
        // Matches r8.dds alone, the one single-channel uncompressed row; bc4.dds has one channel
        // too but another format.
        if (p.format == IF::R)
            corpus.add("web_image_overlay_fuzz", p.name, bytes);
        // Picks bc1_mips.dds and cube_bc1.dds, the second of which meets both conditions and is
        // still added once.
        if (p.kind == ImageKind::Cube || p.format == IF::BC1)
            corpus.add("image_dispatch_fuzz", p.name, bytes);
    }

    // The engine's texture files, in the formats a device takes.
    const Picture textures[] = {
        {"rgba.ast", IF::RGBA, 4, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 1, 2, 4},
        {"bc1.dxt", IF::BC1, 3, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 1, 1, 8},
        {"bc3.dxt", IF::BC3, 4, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 1, 0, 8},
        {"etc2.etc", IF::ETC2_RGBA, 4, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 1, 1, 8},
        {"astc.ast", IF::ASTC4x4, 4, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 1, 0, 8},
        {"pvrtc.pvr", IF::PVRTC1_4BPP_RGBA, 4, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 1, 0, 8},
        {"cube.ast", IF::RGBA, 4, CT::UNSIGNED_BYTE, ImageKind::Cube, 1, 1, 0, 2},
        {"bc2.dxt", IF::BC2, 4, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 1, 2, 16},
        {"bgra_mips.ast", IF::BGRA, 4, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 1, 5, 32},
        {"bc1_high.dxt", IF::BC1, 3, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 1, 4, 32},
    };
    for (const Picture& p : textures) {
        // Handed to saveTextureFile as its third argument. It is true for bc1.dxt and bc1_high.dxt
        // and false for the other rows.
        const bool high = p.format == IF::BC1;
        // saved() calls its writer with a path and a record, while saveTextureFile takes a third
        // argument; the lambda closes the gap by carrying the flag along.
        const std::string bytes = saved(corpus, p, p.name, [high](const char* path, const ImageData& record) {
            return ImageUtil::saveTextureFile(path, record, high);
        });
        corpus.add("texture_file_fuzz", p.name, bytes);
        // Leaves just rgba.ast: cube.ast is RGBA but a cube, and bgra_mips.ast has another format.
        if (p.format == IF::RGBA && p.kind == ImageKind::Plain)
            corpus.add("image_dispatch_fuzz", p.name, bytes);
    }

    // The RGB picture is 5 pixels wide, so a row takes 15 bytes, which is no multiple of four. The
    // other one has 16-bit samples.
    const Picture png[] = {
        {"engine_rgb.png", IF::RGB, 3, CT::UNSIGNED_BYTE, ImageKind::Plain, 1, 1, 0, 5},
        {"engine_r16.png", IF::R, 1, CT::UNSIGNED_SHORT, ImageKind::Plain, 1, 1, 0, 4},
    };
    for (const Picture& p : png)
        corpus.add("png_reader_fuzz", p.name, saved(corpus, p, p.name, ImageUtil::savePNG));
    // The type SIGNED_FLOAT makes saved() replace the byte pattern with its small fractions. At 4
    // pixels the scanlines stay below the width of 8 from which they can be run-length coded.
    const Picture hdr = {"engine.hdr", IF::RGB, 3, CT::SIGNED_FLOAT, ImageKind::Plain, 1, 1, 0, 4};
    corpus.add("hdr_reader_fuzz", hdr.name, saved(corpus, hdr, hdr.name, ImageUtil::saveHDR));
}

// Sounds come from three places: commands run through sox and oggenc, WAVE files put together here
// byte by byte, and files read from the source tree.
void writeSounds(Corpus& corpus)
{
    // -R keeps sox's random numbers repeatable and -D turns dithering off, so the samples don't
    // change from run to run.
    corpus.addMade("wave_loader_fuzz", {
        {"mono16_22k.wav", "sox -R -D -n -r 22050 -c 1 -b 16 mono16_22k.wav synth 0.01 sine 440"},
        {"mono16.wav", "sox -R -D -n -r 11025 -c 1 -b 16 mono16.wav synth 0.02 square 300"},
        {"stereo16.wav", "sox -R -D -n -r 8000 -c 2 -b 16 stereo16.wav synth 0.03 sine 440 sine 660"},
        {"commented.wav", "sox -R -D -n -r 8000 -c 1 -b 16 --comment 'seed' commented.wav synth 0.01 sine 200"},
    });

    // A console sound: the format record with the XMA2 extension, and its data as it is.
    shapestest::Bytes xma;
    // 176400 bytes a second is 44100 frames of 4 bytes, two channels of 16 bits. The closing 34 is
    // the size of the extension that follows.
    xma.u16(WaveFormat::FormatTagXMA2).u16(2).u32(44100).u32(176400).u16(4).u16(16).u16(34);
    // One 16-bit and eight 32-bit fields, 2 + 32 = 34 bytes, as announced. A field added or
    // dropped here has to change that number too.
    xma.u16(1).u32(0x3).u32(0x1000).u32(0).u32(0).u32(4096).u32(0).u32(0).u32(0);
    // Brings the 52 bytes written so far to the size of the format record, with zeros for any
    // rest.
    xma.data.resize(WaveFormat::FormatRecordSize, '\0');
    const std::string xmaData(64, '\x5a');
    shapestest::Bytes wave;
    // The RIFF size leaves out its own eight-byte header: it counts 4 for "WAVE", 8 for the header
    // of each chunk, and the two bodies.
    wave.raw("RIFF").u32(uint32_t(4 + 8 + xma.data.size() + 8 + xmaData.size())).raw("WAVE");
    wave.raw("fmt ").u32(uint32_t(xma.data.size())).raw(xma.data);
    wave.raw("data").u32(uint32_t(xmaData.size())).raw(xmaData);
    corpus.add("wave_loader_fuzz", "xma2.wav", wave.data);

    // The chunk orders the loader must take.
    auto chunk = [](const std::string& id, const std::string& body) {
        // Builds one chunk: the id, the body's length and the body.
        shapestest::Bytes c;
        c.raw(id).u32(uint32_t(body.size())).raw(body);
        // RIFF chunks start at even offsets. The pad byte isn't counted in the chunk's own size:
        // the body "odd" states 3 and takes up 4 bytes.
        if (body.size() % 2 != 0)
            c.raw(std::string(1, '\0'));
        return c.data;
    };
    // Here the size is taken from the finished chunks, so pad bytes between them are counted.
    auto riff = [](const std::string& chunks) {
        shapestest::Bytes r;
        r.raw("RIFF").u32(uint32_t(4 + chunks.size())).raw("WAVE").raw(chunks);
        return r.data;
    };
    // The 16-byte PCM format body without an extension. pcm(1, 8000, 16) gives 16000 bytes a
    // second and 2 bytes a frame, pcm(2, 8000, 16) gives 32000 and 4.
    auto pcm = [](uint16_t channels, uint32_t rate, uint16_t bits) {
        shapestest::Bytes f;
        f.u16(1).u16(channels).u32(rate).u32(rate * channels * bits / 8).u16(uint16_t(channels * bits / 8)).u16(bits);
        return f.data;
    };
    // 400 bytes are 200 mono or 100 stereo frames of 16 bits, so both files below end on a whole
    // frame.
    const std::string pcmData(400, '\x20');
    // The samples come before the format that describes them, so a reader can't interpret them
    // when it first meets them.
    corpus.add("wave_loader_fuzz", "data_first.wav", riff(chunk("data", pcmData) + chunk("fmt ", pcm(1, 8000, 16))));
    // A reader that skips 3 bytes instead of 4 for the LIST chunk lands on the pad byte and misses
    // the header of the data chunk.
    corpus.add("wave_loader_fuzz", "odd_chunk.wav",
               riff(chunk("fmt ", pcm(2, 8000, 16)) + chunk("LIST", "odd") + chunk("data", pcmData)));

    // oggenc gets a fixed stream serial number, as it would otherwise choose a random one and the
    // bytes would differ each time. The && keeps it from encoding when sox failed.
    corpus.addMade("ogg_open_fuzz", {
        {"mono.ogg", "sox -R -D -n -r 8000 -c 1 -b 16 mono.wav synth 0.1 sine 440 && "
                     "oggenc -Q --serial 1 -q 0 -o mono.ogg mono.wav"},
        {"stereo.ogg", "sox -R -D -n -r 11025 -c 2 -b 16 stereo.wav synth 0.1 sine 300 sine 500 && "
                       "oggenc -Q --serial 1 -q 0 -o stereo.ogg stereo.wav"},
        {"tagged.ogg", "sox -R -D -n -r 8000 -c 1 -b 16 tagged.wav synth 0.05 noise && "
                       "oggenc -Q --serial 1 -q -1 -t title -a artist -o tagged.ogg tagged.wav"},
        {"music.ogg", "sox -R -D -n -r 8000 -c 2 -b 16 music.wav synth 1 sine 300 sine 500 && "
                      "oggenc -Q --serial 1 -q -1 -t Song -l Album -a Artist -o music.ogg music.wav"},
    });

    // The software buffers: the same Ogg files, six channels (a layout no buffer plays) and a
    // stream cut off inside its audio pages.
    corpus.addMade("soft_audio_buffer_fuzz", {
        {"mono.ogg", "sox -R -D -n -r 8000 -c 1 -b 16 mono.wav synth 0.1 sine 440 && "
                     "oggenc -Q --serial 1 -q 0 -o mono.ogg mono.wav"},
        {"stereo.ogg", "sox -R -D -n -r 11025 -c 2 -b 16 stereo.wav synth 0.1 sine 300 sine 500 && "
                       "oggenc -Q --serial 1 -q 0 -o stereo.ogg stereo.wav"},
        {"tagged.ogg", "sox -R -D -n -r 8000 -c 1 -b 16 tagged.wav synth 0.05 noise && "
                       "oggenc -Q --serial 1 -q -1 -t title -a artist -o tagged.ogg tagged.wav"},
        {"six.ogg", "sox -R -D -n -r 8000 -c 6 -b 16 six.wav synth 0.05 sine 300 && "
                    "oggenc -Q --serial 1 -q 0 -o six.ogg six.wav"},
        {"truncated.ogg", "sox -R -D -n -r 11025 -c 2 -b 16 long.wav synth 0.5 sine 300 sine 500 && "
                          "oggenc -Q --serial 1 -q 0 -o long.ogg long.wav && "
                          "(head -c $(( $(stat -c %s long.ogg) * 2 / 3 )) long.ogg > truncated.ogg)"},
    });

    // The sample farm's sounds as shipped (tools/sample_sounds.py): 44.1 kHz, one of them looped.
    const std::string sounds = corpus.source() + "/sample/dataS/sounds/";
    // Both targets get both files. The prefix sets these seeds apart from the generated ones.
    for (const char* target : {"ogg_open_fuzz", "soft_audio_buffer_fuzz"})
        for (const char* name : {"chime.ogg", "hum.ogg"})
            corpus.add(target, std::string("farm_") + name, test::readFile(sounds + name));
}
} // namespace

// Runs the two groups on the same corpus; nothing else is passed between them.
void writeMediaSeeds(Corpus& corpus)
{
    writeImages(corpus);
    writeSounds(corpus);
}
} // namespace fuzzseeds
