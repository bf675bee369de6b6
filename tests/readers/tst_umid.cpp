/*
 * Data-driven tests for the UMID text helpers. umidToText turns the first 32 bytes into four
 * dot-separated groups of sixteen lower-case hex digits. umidFromText accepts only that exact form
 * back. umidAlternateByteOrder rewrites a UMID's text with the third group's byte order changed.
 * Each _data slot fills a table whose rows the matching slot reads with QFETCH.
 */
#include <QtTest>

#include "readers/umid.h"

class TestUmid : public QObject
{
    Q_OBJECT

private:
    // Bytes 0 to 31 in order, so each hex pair in the text names its own position; byte 17, for
    // example, prints as "11".
    static QByteArray counting()
    {
        QByteArray b;
        for (int i = 0; i < 32; ++i)
            b.append(char(i));
        return b;
    }

private slots:
    void text_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("counting") << counting()
                                  << "0001020304050607.08090a0b0c0d0e0f.1011121314151617.18191a1b1c1d1e1f";
        QTest::newRow("zeros") << QByteArray(32, '\0')
                               << "0000000000000000.0000000000000000.0000000000000000.0000000000000000";
        QTest::newRow("high bytes lower-case")
            << QByteArray(32, '\xAB') << "abababababababab.abababababababab.abababababababab.abababababababab";
        QTest::newRow("40 bytes use the first 32") << counting()
                + QByteArray(8, '\xFF') << "0001020304050607.08090a0b0c0d0e0f.1011121314151617.18191a1b1c1d1e1f";
        QTest::newRow("31 bytes") << counting().left(31) << QString();
        QTest::newRow("empty") << QByteArray() << QString();
    }

    void text()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        const QString text = umidToText(bytes);
        QCOMPARE(text, expected);
        // 32 bytes make 64 hex digits plus three dots, 67 characters. The pointer overload takes
        // no length, so it is only fed buffers of at least 32 bytes.
        if (bytes.size() >= 32) {
            QCOMPARE(text.size(), 67);
            QCOMPARE(umidToText(reinterpret_cast<const uchar*>(bytes.constData())), expected);
        }
    }

    void fromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("read");
        const QString good = QStringLiteral("0001020304050607.08090a0b0c0d0e0f.1011121314151617.18191a1b1c1d1e1f");
        QTest::newRow("as written") << good << true;
        QTest::newRow("upper-case digits") << good.toUpper() << false;
        QTest::newRow("no dots") << QString(good).remove(QLatin1Char('.')) << false;
        // Replacing the dot at 16 and the "0" after it with "0." shifts the dot one place right
        // and keeps the length at 67, so only the dot's position is wrong.
        QTest::newRow("dot moved") << QString(good).replace(16, 2, QStringLiteral("0.")) << false;
        QTest::newRow("one digit short") << good.left(66) << false;
        QTest::newRow("one digit more") << good + QLatin1Char('0') << false;
        QTest::newRow("stray character") << QString(good).replace(3, 1, QLatin1Char('g')) << false;
        QTest::newRow("empty") << QString() << false;
    }

    void fromText()
    {
        QFETCH(QString, text);
        QFETCH(bool, read);
        // Zeroed before the call. When the read succeeds, the bytes must print back as the very
        // same text.
        uchar bytes[32] = {};
        QCOMPARE(umidFromText(text, bytes), read);
        if (read)
            QCOMPARE(umidToText(bytes), text);
    }

    void alternateByteOrder_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        const QString dotted = QStringLiteral("0001020304050607.08090a0b0c0d0e0f.1011121314151617.18191a1b1c1d1e1f");
        // Only the third group changes: each of its two four-byte halves is reversed, 10 11 12 13
        // becoming 13 12 11 10. Applying it twice therefore gives the input back.
        const QString swapped = QStringLiteral("0001020304050607.08090a0b0c0d0e0f.1312111015141716.18191a1b1c1d1e1f");
        QString digits = dotted;
        digits.remove(QLatin1Char('.'));

        QTest::newRow("dotted") << dotted << swapped;
        QTest::newRow("back again") << swapped << dotted;
        // Unlike umidFromText, this accepts upper case and missing or misplaced dots, and it still
        // writes lower-case dotted output; exactly 64 Latin hex digits are needed.
        QTest::newRow("upper-case input") << dotted.toUpper() << swapped;
        QTest::newRow("no dots") << digits << swapped;
        QTest::newRow("dots anywhere") << QStringLiteral("00.01") + digits.mid(4) << swapped;
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("63 digits") << digits.left(63) << QString();
        QTest::newRow("65 digits") << digits + QLatin1Char('0') << QString();
        QTest::newRow("63 digits and a letter") << digits.left(63) + QLatin1Char('g') << QString();
        QTest::newRow("63 digits and a blank") << QLatin1Char(' ') + digits.left(63) << QString();
        QTest::newRow("63 digits and a sign") << digits.left(40) + QLatin1Char('-') + digits.mid(41) << QString();
        QTest::newRow("non-Latin digit") << digits.left(63) + QChar(0x0661) << QString();
        QTest::newRow("only dots") << QStringLiteral("...") << QString();
    }

    void alternateByteOrder()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(umidAlternateByteOrder(input), expected);
    }

    // 0xF0 - 7i gives 32 distinct bytes, 240 down to 23, so the swap must change the text.
    // Characters 0-33 hold the first two groups and their dots, and 51-66 the fourth group; all of
    // them must stay as they were.
    void alternateByteOrderLeavesLabelAndInstance()
    {
        QByteArray b;
        for (int i = 0; i < 32; ++i)
            b.append(char(0xF0 - i * 7));
        const QString text = umidToText(b);
        const QString alt = umidAlternateByteOrder(text);
        QCOMPARE(alt.left(34), text.left(34));
        QCOMPARE(alt.mid(51), text.mid(51));
        QVERIFY(alt != text);
        QCOMPARE(umidAlternateByteOrder(alt), text);
    }
};

QTEST_GUILESS_MAIN(TestUmid)
#include "tst_umid.moc"
