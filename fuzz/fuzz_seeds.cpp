// Writes the seed corpus of every fuzz target: <outdir>/<target>/<seed>.
#include "tests/support/avbwriter.h"
#include "tests/support/fixturemobid.h"
#include "tests/support/mdbwriter.h"
#include "tests/support/mxfwriter.h"
#include "tests/support/pmrwriter.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

// Counts every seed that could not be created or fully written; main returns 1 if there is any.
int failures = 0;

void writeSeed(const QDir& root, const char* target, const char* name, const QByteArray& bytes)
{
    if (!root.mkpath(target)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(root.filePath(target)));
        ++failures;
        return;
    }
    QFile file(root.filePath(QStringLiteral("%1/%2").arg(target, name)));
    // A failed open or a short write counts as a failure, and the partial file is left in place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        ++failures;
    }
}

void pmrSeeds(const QDir& root)
{
    PmrWriter plain;
    // The three pairs cover a plain ASCII name, a UTF-8 name with a project byte outside ASCII,
    // and a name wrapped in zero bytes with an empty project.
    plain.addPair(fixtureMobId(1), "A001C003_250101_R1AB.mxf", "Feature", fixtureMobId(101));
    plain.addPair(fixtureMobId(2), "Caf\xC3\xA9.V1.mxf", "Proj\x8E", fixtureMobId(102));
    // The explicit length 15 keeps the embedded zeros, where a C string would end at the first
    // one.
    plain.addPair(fixtureMobId(3), QByteArray("\0\0Clip.A2.mxf\0x", 15), "", fixtureMobId(103));
    writeSeed(root, "pmr_fuzz", "three-pairs", plain.data());

    PmrWriter damaged;
    // The seed declares 4 pairs but holds one complete pair. It then appends raw bytes: a mob id,
    // a 16-bit 5, the 5-byte name, then a 16-bit 1024 with nothing behind it.
    damaged.setPairCount(4).addPair(fixtureMobId(4), "B.mxf", "P", fixtureMobId(104));
    damaged.append(fixtureMobId(5) + PmrWriter::u16(5) + "C.mxf" + PmrWriter::u16(1024));
    // The input ends on a 16-bit 9 followed by only 3 name bytes.
    damaged.addMaster(fixtureMobId(105)).append(fixtureMobId(6) + PmrWriter::u16(9) + "D.m");
    writeSeed(root, "pmr_fuzz", "damaged", damaged.data());

    // A name made of three zero bytes.
    writeSeed(root, "pmr_fuzz", "empty-name",
              PmrWriter().addPair(fixtureMobId(7), QByteArray(3, '\0'), "X", fixtureMobId(107)).data());
}

void mdbSeeds(const QDir& root)
{
    MdbWriter writer;
    writer.dictionary();
    MdbWriter::Mob first;
    first.mobId = fixtureMobId(1);
    first.name = "Interview";
    first.bin = "Selects";
    first.sourcePath = "C:\\Media\\A001.mov";
    first.container = "MOV";
    first.imported = true;
    first.innerIds = {fixtureMobId(2)};
    writer.mob(first);
    // Between the two mobs sits a zero byte and a record header "Ghost" carrying the placeholder
    // UMID.
    writer.append(QByteArray(1, '\0')).recordHeader("Ghost", 1).umid(MdbWriter::placeholderUmid());
    MdbWriter::Mob second;
    second.mobId = fixtureMobId(3);
    second.name = "Caf\xC3\xA9";
    second.bin = "B-roll";
    second.sourcePath = "/Volumes/Card/B002.wav";
    second.container = "WAV";
    second.pairs = 3;
    writer.mob(second);
    // The seed ends on two zero bytes and a UMID equal to the first mob's id.
    writer.append(QByteArray(2, '\0')).umid(fixtureMobId(1));
    writeSeed(root, "mdb_fuzz", "two-records", writer.data());

    MdbWriter bare;
    // A dictionary padded to 64 bytes, with no records.
    bare.dictionary().padTo(64);
    writeSeed(root, "mdb_fuzz", "dictionary-only", bare.data());
}

void avbSeeds(const QDir& root)
{
    // The same content is written in both byte orders, since the bin target takes its order from
    // the input.
    for (AvbWriter::ByteOrder order : {AvbWriter::LittleEndian, AvbWriter::BigEndian}) {
        AvbWriter writer(order);
        // The mob ids appear in several forms: tagged between fillers, contiguous in label style,
        // and as text in the default, upper-hex and dashed spellings, the last one in quotes.
        writer.filler(200, 1).taggedMobId(fixtureMobId(1)).filler(60, 2).taggedMobId(fixtureMobId(2));
        writer.contiguousId(AvbWriter::labelStyleId(3)).filler(40, 3);
        writer.textId(fixtureMobId(4)).append(" ").textId(fixtureMobId(5), AvbWriter::UpperHex);
        writer.append("\"").textId(fixtureMobId(6), AvbWriter::Dashed).append("\"");
        writeSeed(root, "avb_fuzz", order == AvbWriter::BigEndian ? "big-endian" : "little-endian", writer.data());
    }
}

void mxfSeeds(const QDir& root)
{
    // One essence label serves every video seed.
    const QByteArray dnxhd = MxfWriter::label("060E2B34040101010401020271010000");
    writeSeed(root, "mxf_fuzz", "video", MxfWriter::header(MxfWriter::videoClip(1920, 1080, dnxhd, 25, 1, 250)));
    writeSeed(root, "mxf_fuzz", "video-ntsc",
              MxfWriter::header(MxfWriter::videoClip(720, 486, dnxhd, 30000, 1001, 300)));
    writeSeed(root, "mxf_fuzz", "audio", MxfWriter::header(MxfWriter::audioClip(48000, 2, 24, 250)));
    // 3840x2160 at 24000/1001 for 24 frames, with the source package before the material package,
    // 64 fill bytes before the material, and the precompute label as the material kind.
    MxfWriter::Clip odd = MxfWriter::videoClip(3840, 2160, dnxhd, 24000, 1001, 24);
    odd.sourcePackageFirst = true;
    odd.fillBeforeMaterial = 64;
    odd.materialKind = MxfWriter::precomputeLabel();
    writeSeed(root, "mxf_fuzz", "precompute", MxfWriter::header(odd));
}

} // namespace

int main(int argc, char** argv)
{
    // Exit code 2 means a usage error and 1 means a failed directory or seed.
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <outdir>\n");
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    // "." creates the output folder itself, including any missing parents.
    if (!root.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    pmrSeeds(root);
    mdbSeeds(root);
    avbSeeds(root);
    mxfSeeds(root);
    return failures == 0 ? 0 : 1;
}
