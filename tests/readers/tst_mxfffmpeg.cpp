/*
 * Encodes small real MXF clips with ffmpeg when the test starts, probes each with ffprobe, and
 * checks that the MXF header parser agrees with ffprobe on every file. realClips lists each clip
 * as a tag, ffmpeg arguments, the expected codec name and the expected package name. initTestCase
 * turns every entry into one encode and one probe command, runs each batch side by side through
 * runAll, and stores either ffmpeg's error text or ffprobe's JSON under the tag. realFiles_data
 * builds one row per clip from the same list, so the row tag is the key realFiles uses to find the
 * file and the stored results.
 */
#include <QtTest>

#include "readers/mxfheader.h"
#include "readers/umid.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cmath>
#include <memory>

namespace {

// One generated clip: tag names the data row and the output file, args are the ffmpeg input and
// encoding options, codec is the name the parser must report, and name is the package name it must
// find, empty for clips that set no material_package_name metadata.
struct RealClip
{
    QString tag;
    QStringList args;
    QString codec;
    QString name;
};

// Builds every clip from lavfi generator inputs: a gray colour picture for most video, a sine tone
// for audio and a noisy test pattern for D-10. The lambdas share the input prefix and pick the
// muxer: OP-Atom for DNxHD and PCM, the mxf muxer for DV and MPEG-2, the D-10 muxer for IMX. Every
// video clip is two frames long, which keeps the files small.
QList<RealClip> realClips()
{
    // %1 is the frame size and %2 the frame rate, filled in by each lambda with QString::arg.
    const QString picture = QStringLiteral("color=c=gray:size=%1:rate=%2");
    // A 0.2 second tone at 48 kHz; the audio duration checks in realFiles start from this length.
    const QString sine = QStringLiteral("sine=r=48000:d=0.2");
    const QStringList lavfi = {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i")};
    const QStringList opAtom = {QStringLiteral("-f"), QStringLiteral("mxf_opatom")};
    const QStringList op1a = {QStringLiteral("-f"), QStringLiteral("mxf")};
    // The more list goes between the codec options and the muxer, so a single clip can add its bit
    // rate, profile, timecode or metadata.
    const auto dnxhd = [&](const char* size, const char* rate, const QStringList& more) {
        return lavfi + QStringList{picture.arg(QLatin1String(size), QLatin1String(rate)),
                                   "-frames:v",
                                   "2",
                                   "-c:v",
                                   "dnxhd",
                                   "-pix_fmt",
                                   "yuv422p"}
        + more + opAtom;
    };
    const auto dv = [&](const char* size, const char* rate, const char* pixfmt) {
        return lavfi + QStringList{picture.arg(QLatin1String(size), QLatin1String(rate)),
                                   "-frames:v",
                                   "2",
                                   "-c:v",
                                   "dvvideo",
                                   "-pix_fmt",
                                   pixfmt}
        + op1a;
    };
    // D-10 wants constant-size intra frames: noise keeps the encoder from
    // running short of bits to fill them.
    const auto d10 = [&](const char* size, const char* rate, const char* mbps, const char* buffer) {
        // For mbps "50" this gives "50M", used below as minimum, maximum and average rate so that
        // the rate stays constant.
        const QString bitrate = QLatin1String(mbps) + QLatin1Char('M');
        return lavfi
            + QStringList{QStringLiteral("testsrc=size=%1:rate=%2,noise=alls=100:allf=t")
                              .arg(QLatin1String(size), QLatin1String(rate)),
                          "-frames:v",
                          "2",
                          "-c:v",
                          "mpeg2video",
                          "-pix_fmt",
                          "yuv422p",
                          "-intra_vlc",
                          "1",
                          "-non_linear_quant",
                          "1",
                          "-q:v",
                          "1",
                          "-qmax",
                          "3",
                          "-minrate",
                          bitrate,
                          "-maxrate",
                          bitrate,
                          "-b:v",
                          bitrate,
                          "-bufsize",
                          buffer,
                          "-rc_init_occupancy",
                          buffer,
                          "-dc",
                          "10",
                          "-flags",
                          "+ildct+low_delay",
                          "-ps",
                          "1",
                          "-g",
                          "1",
                          "-f",
                          "mxf_d10"};
    };

    // Tags must be unique, since each one names a data row, an output file and the keys of
    // failures and probes. Clips with a ';' in their -timecode are the drop-frame cases checked in
    // realFiles.
    return {
        {"DNxHD 25", dnxhd("1920x1080", "25", {"-b:v", "120M", "-metadata", "material_package_name=Interview 25"}),
         "Avid DNx SQ (DNxHD 120)", "Interview 25"},
        {"DNxHD 29.97 drop frame", dnxhd("1920x1080", "30000/1001", {"-b:v", "145M", "-timecode", "01:00:00;00"}),
         "Avid DNx SQ (DNxHD 145)", ""},
        // ffmpeg labels DNxHR with a VC-3 label version that Avid does not write.
        {"DNxHR LB 540",
         dnxhd("960x540", "25",
               {"-profile:v", "dnxhr_lb", "-metadata", QString::fromUtf8("material_package_name=Zoë – Take 2")}),
         "VC-3 (unknown variant: 060E2B340401010A0401020271280000)", QString::fromUtf8("Zoë – Take 2")},
        {"PCM 24-bit",
         lavfi + QStringList{sine, "-c:a", "pcm_s24le", "-ac", "1", "-metadata", "material_package_name=A1"} + opAtom,
         "PCM", "A1"},
        {"PCM 16-bit 29.97 drop frame",
         lavfi
             + QStringList{sine, "-c:a", "pcm_s16le", "-ac", "1", "-mxf_audio_edit_rate", "30000/1001", "-timecode",
                           "10:00:00;00"}
             + opAtom,
         "PCM", ""},
        {"DV PAL", dv("720x576", "25", "yuv420p"), "DV 25 420 i(PAL)", ""},
        {"DV NTSC", dv("720x480", "30000/1001", "yuv411p"), "DV NTSC 25Mbps 4:1:1", ""},
        // MPEG-2 and AVC carry their picture in an MPEG video descriptor.
        {"XDCAM HD 422",
         lavfi
             + QStringList{picture.arg(QLatin1String("1920x1080"), QLatin1String("25")),
                           "-frames:v",
                           "2",
                           "-c:v",
                           "mpeg2video",
                           "-pix_fmt",
                           "yuv422p",
                           "-b:v",
                           "50M",
                           "-minrate",
                           "50M",
                           "-maxrate",
                           "50M",
                           "-bufsize",
                           "17M",
                           "-flags",
                           "+ildct+ilme",
                           "-top",
                           "1",
                           "-metadata",
                           "material_package_name=XDCAM A001"}
             + op1a,
         "XDCAM HD 50", "XDCAM A001"},
        {"MPEG-2 SD",
         lavfi
             + QStringList{picture.arg(QLatin1String("720x576"), QLatin1String("25")), "-frames:v", "2", "-c:v",
                           "mpeg2video", "-pix_fmt", "yuv420p", "-b:v", "8M"}
             + op1a,
         "MPEG (unknown variant: 060E2B34040101030401020201011100)", ""},
        {"IMX 50 625", d10("720x608", "25", "50", "2000000"), "Sony IMX 50", ""},
        {"IMX 30 625", d10("720x608", "25", "30", "1200000"), "Sony IMX 30", ""},
        {"IMX 30 525", d10("720x512", "30000/1001", "30", "1001000"), "Sony IMX 30", ""},
    };
}

// Turns ffprobe's "num/den" text into a double, so "30000/1001" gives about 29.97. Text without
// exactly one slash, or with a zero denominator, gives 0.
double rational(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() != 2 || parts.at(1).toDouble() == 0)
        return 0;
    return parts.at(0).toDouble() / parts.at(1).toDouble();
}

} // namespace

// Real MXF files written by ffmpeg at test time, read by the parser and
// compared with what ffprobe says of the same file.
class TestMxfFfmpeg : public QObject
{
    Q_OBJECT

private:
    // Holds every generated file for the whole run; the files go away together with the test
    // object.
    QTemporaryDir dir;
    QHash<QString, QString> failures; // tag -> ffmpeg's error text
    // ffprobe's parsed JSON per tag, holding the format and streams objects that realFiles reads.
    QHash<QString, QJsonObject> probes;

    // Spaces in the tag become underscores, so "DV PAL" is written as DV_PAL.mxf; initTestCase and
    // realFiles must get the same path for a tag.
    QString pathFor(const QString& tag) const
    {
        return dir.filePath(QString(tag).replace(QLatin1Char(' '), QLatin1Char('_')) + QStringLiteral(".mxf"));
    }

    // Runs one program per clip at once; the clips are tiny but each start costs.
    static QList<std::shared_ptr<QProcess>> runAll(const QString& program, const QList<QStringList>& argLists)
    {
        QList<std::shared_ptr<QProcess>> running;
        for (const QStringList& args : argLists) {
            auto p = std::make_shared<QProcess>();
            // Every process is started before any is waited on, so they all run at once; the
            // shared_ptr keeps each QProcess alive in the returned list.
            p->start(program, args);
            running.append(p);
        }
        // Each wait lasts up to 60 seconds; the list keeps the order of argLists, and the caller
        // pairs results with clips by index.
        for (const auto& p : running)
            p->waitForFinished(60000);
        return running;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
        // Neither making nor checking a file is possible without both programs, so every test is
        // skipped.
        if (ffmpeg.isEmpty() || ffprobe.isEmpty())
            QSKIP("ffmpeg and ffprobe are needed to make real MXF files");
        QVERIFY(dir.isValid());

        const QList<RealClip> clips = realClips();
        QList<QStringList> encode;
        QList<QStringList> probe;
        for (const RealClip& c : clips) {
            // -y overwrites any file already at the path, -loglevel error keeps stderr down to
            // errors so it can serve as the skip reason, and -threads 1 keeps each of the parallel
            // encoders to one thread.
            encode.append(QStringList{"-hide_banner", "-loglevel", "error", "-y"} + c.args
                          + QStringList{"-threads", "1", pathFor(c.tag)});
            probe.append(QStringList{"-v", "error", "-show_streams", "-show_format", "-of", "json", pathFor(c.tag)});
        }
        // All encodes finish before any probe starts, because ffprobe must read the finished
        // files.
        const auto encoded = runAll(ffmpeg, encode);
        const auto probed = runAll(ffprobe, probe);
        for (int i = 0; i < clips.size(); ++i) {
            // A crash or a non-zero exit means this ffmpeg cannot write the clip; its stderr is
            // kept, and realFiles then skips the row instead of failing it.
            if (encoded.at(i)->exitStatus() != QProcess::NormalExit || encoded.at(i)->exitCode() != 0) {
                failures.insert(clips.at(i).tag,
                                QString::fromLocal8Bit(encoded.at(i)->readAllStandardError()).trimmed());
                continue;
            }
            // Index i pairs a clip with its encode and probe processes, which runAll returns in
            // input order.
            probes.insert(clips.at(i).tag, QJsonDocument::fromJson(probed.at(i)->readAllStandardOutput()).object());
        }
    }

    void realFiles_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("name");
        // The row is tagged with the clip tag, which realFiles reads back through currentDataTag.
        for (const RealClip& c : realClips())
            QTest::newRow(qPrintable(c.tag)) << c.codec << c.name;
    }

    // Compares the parser's result for one generated file with the row's expected codec and name,
    // and with what ffprobe reported for the same file.
    void realFiles()
    {
        QFETCH(QString, codec);
        QFETCH(QString, name);
        const QString tag = QString::fromUtf8(QTest::currentDataTag());
        if (failures.contains(tag))
            QSKIP(qPrintable(QStringLiteral("this ffmpeg cannot write the file: %1").arg(failures.value(tag))));
        const QString path = pathFor(tag);

        const QJsonObject info = probes.value(tag);
        const QJsonObject format = info.value(QLatin1String("format")).toObject();
        const QJsonArray streams = info.value(QLatin1String("streams")).toArray();
        QVERIFY2(!streams.isEmpty(), "ffprobe read no stream");
        const QJsonObject stream = streams.at(0).toObject();
        const QJsonObject formatTags = format.value(QLatin1String("tags")).toObject();
        // The parser's isAudio must match the codec_type of ffprobe's first stream.
        const bool audio = stream.value(QLatin1String("codec_type")).toString() == QLatin1String("audio");

        // A count of -1 can't match any file size, so the comparison below fails if parseMxfFile
        // leaves it unset.
        qint64 read = -1;
        const MxfHeaderInfo h = parseMxfFile(path, &read);
        QVERIFY(h.usable);
        QCOMPARE(h.codec, codec);
        QCOMPARE(h.isAudio, audio);
        QCOMPARE(h.packageName, name);
        // The name must count as coming from the material package exactly when the clip set one.
        QCOMPARE(h.nameSourceIsMaterial, !name.isEmpty());

        // ffprobe writes the size as a string; the file on disk must have that size.
        const qint64 size = format.value(QLatin1String("size")).toString().toLongLong();
        QCOMPARE(QFileInfo(path).size(), size);
        const bool complete = !h.umid.isEmpty() && !h.packageName.isEmpty() && h.nameSourceIsMaterial;
        // The parser is expected to stop at 256 KiB (262144 bytes) once it has a UMID and a
        // material package name, and otherwise to read up to 512 KiB (524288 bytes), with a
        // smaller file read whole. A clip without material_package_name therefore expects
        // min(size, 524288).
        QCOMPARE(read, qMin(size, complete ? qint64(262144) : qint64(524288)));

        // ffprobe prints the material package UMID as "0x" followed by hex. The prefix is cut off
        // and the rest turned into bytes, then formatted with umidToText so it can be compared as
        // text.
        const QString umidHex = formatTags.value(QLatin1String("material_package_umid")).toString();
        QVERIFY(umidHex.startsWith(QLatin1String("0x")));
        QCOMPARE(h.umid, umidToText(QByteArray::fromHex(umidHex.mid(2).toLatin1())));

        const QString timecode = formatTags.value(QLatin1String("timecode")).toString();
        // The timecode passed to ffmpeg marks drop frame with a ';' before the frames, as in
        // "01:00:00;00", so ffprobe's text holds a ';' exactly when dropFrame must be set.
        QCOMPARE(h.dropFrame, timecode.contains(QLatin1Char(';')));

        if (audio) {
            QCOMPARE(h.audioSampleRate, stream.value(QLatin1String("sample_rate")).toString().toInt());
            QCOMPARE(h.channelCount, stream.value(QLatin1String("channels")).toInt());
            QCOMPARE(h.bitDepth, QStringLiteral("%1-bit").arg(stream.value(QLatin1String("bits_per_sample")).toInt()));
            QVERIFY(h.resolution.isEmpty());
            const double seconds = format.value(QLatin1String("duration")).toString().toDouble();
            QVERIFY(h.fpsRounded > 0);
            // Audio duration is checked in frames at the rounded rate. For the clip with audio
            // edit rate 30000/1001, fpsRounded is 30 and a 0.2 s duration gives 6 frames; the
            // parsed value must lie within half a frame of that.
            QVERIFY2(
                std::fabs(seconds * h.fpsRounded - double(h.duration)) < 0.5,
                qPrintable(QStringLiteral("%1 s at %2 fps, parsed %3").arg(seconds).arg(h.fpsRounded).arg(h.duration)));
        } else {
            QCOMPARE(h.resolution,
                     QStringLiteral("%1x%2")
                         .arg(stream.value(QLatin1String("width")).toInt())
                         .arg(stream.value(QLatin1String("height")).toInt()));
            const double rate = rational(stream.value(QLatin1String("r_frame_rate")).toString());
            // The parser's rate text must lie within 0.01 of ffprobe's rate, so "29.97" is
            // accepted for 30000/1001 (29.97003...).
            QVERIFY(std::fabs(h.frameRate.toDouble() - rate) < 0.01);
            // lround turns 29.97 into 30 and leaves 25 as 25.
            QCOMPARE(h.fpsRounded, int(std::lround(rate)));
            // duration_ts is a JSON number; going through QVariant reads it as a 64-bit integer.
            QCOMPARE(h.duration, stream.value(QLatin1String("duration_ts")).toVariant().toLongLong());
            // Every video clip here is encoded with an 8-bit pixel format.
            QCOMPARE(h.bitDepth, QStringLiteral("8-bit"));
        }
    }
};

// Runs without a GUI application object; the moc include supplies the meta-object code for the
// Q_OBJECT class defined in this .cpp.
QTEST_GUILESS_MAIN(TestMxfFfmpeg)
#include "tst_mxfffmpeg.moc"
