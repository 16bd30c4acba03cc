// The EDS reader on a hand-written EDS, with a simulated device on a pty
// answering the count of dynamic sub-indices.
#include "classic/edsreader.h"
#include "classic/paramentry.h"
#include "classic/sdoaddress.h"
#include "hostfixture.h"
#include "link/canlink.h"
#include "link/connectionsettings.h"
#include "link/sdoaccess.h"
#include "sim/simdevice.h"

#include <QTemporaryDir>
#include <QTest>

namespace {
// Node id of the simulated device. The link, the SDO client and connectionSettings are all pointed
// at it, so the reader's upload of a dynamic count reaches this device.
const uint8_t kNode = 0x21;
// The hand-written EDS shared by initTestCase and withoutAnswerOneChannel. Its sections fix the
// names, lines and counts that the shared-map slots expect.
const QString kEds = QStringLiteral(QUILL_CLASSIC_DATA_DIR "/device.eds");
}

// Runs readEds on fixed EDS text and checks the records it makes. initTestCase reads the shared
// EDS once into m_map and m_host, and most slots inspect that result. The remaining slots build
// their own map, host and file so their rows cannot disturb it.
class TstEdsReader : public QObject {
    Q_OBJECT
private slots:
    // Reads the shared EDS once for every slot after it. Before the read, the link is opened to a
    // device answering the dynamic count. After it, the link is closed and the node id is unset,
    // so later slots start with no link open.
    void initTestCase()
    {
        SimDeviceOnPty sim(kNode);
        // A000:0 answers 3, which is why the single A000sub1 section yields the three dynamic rows
        // below.
        sim.device.addObject(0xA000, 0, CO_UNSIGNED8, QByteArray(1, char(3)));
        QCOMPARE(openCanLink(sim.adapter.slavePath(), 0, QStringLiteral("250000"), nullptr), CAN_LINK_OPEN);
        pointSdoClientAt(kNode);
        connectionSettings().nodeId = kNode;
        // A record present before the read; onlyThoseSectionsMakeRecords expects it still there,
        // so readEds adds to the map rather than replacing it.
        m_map.insert(QStringLiteral("kept"));
        // Must run while the link is open, because the reader uploads A000:0 in the middle of
        // parsing.
        readEds(kEds, m_map, m_host.host);
        // The link is closed before sim is destroyed at the end of this function.
        closeCanLink(nullptr);
        connectionSettings().nodeId = kNodeIdUnset;
        // The dynamic count is uploaded exactly once, even though three records come from it.
        QCOMPARE(sim.device.uploadsOf(0xA000, 0), 1);
    }

    // One row per record. The name is a leading space, the index and ParameterName for an object;
    // for a sub-entry it is the sub-index in three decimal digits, the section and ParameterName.
    // Example: section 1018sub1 named Vendor-ID gives name "001 1018sub1 Vendor-ID" and caption
    // "1018sub1 Vendor-ID". A size of -1 marks records the rows give no fixed width.
    void recordsOfTheSections_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("index");
        QTest::addColumn<QString>("subIndex");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("editor");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("parent");
        // DataType 7 gives a 4-byte record, and the value text keeps the EDS's hex form.
        QTest::newRow("object") << " 1000 Device type" << "1000 Device type" << "1000" << "0" << 7 << 1 << 4 << true
                                << "0x00000191" << "";
        // Cyrillic names and values survive as UTF-8. Type 9 has no fixed size, and this row's
        // access leaves readOnly false.
        QTest::newRow("UTF-8 text, const is not ro")
            << " 1008 Имя устройства" << "1008 Имя устройства" << "1008" << "0" << 9 << 1 << -1 << false << "Тест" << "";
        QTest::newRow("object with sub-entries has no type")
            << " 1018 Identity" << "1018 Identity" << "1018" << "0" << 0 << 1 << -1 << false << "" << "";
        QTest::newRow("sub-entry") << "001 1018sub1 Vendor-ID" << "1018sub1 Vendor-ID" << "1018" << "1" << 7 << 1 << 4
                                   << true << "0x12345678" << " 1018 Identity";
        QTest::newRow("BOOLEAN") << " 2001 Enable" << "2001 Enable" << "2001" << "0" << 1 << 3 << 1 << false << "1"
                                 << "";
        QTest::newRow("REAL32") << " 2002 Gain" << "2002 Gain" << "2002" << "0" << 8 << 1 << 4 << false << "1.5" << "";
        QTest::newRow("default with commas") << " 2003 Limits" << "2003 Limits" << "2003" << "0" << 9 << 1 << -1
                                             << false << "10,20,30" << "";
        // Type 0x1B is taken with a size of 8 bytes.
        QTest::newRow("UNSIGNED64") << " 2004 Counter" << "2004 Counter" << "2004" << "0" << 0x1B << 1 << 8 << false
                                    << "0" << "";
        // An unknown type code is kept as it stands, with no size, and the record is still made.
        QTest::newRow("unknown type") << " 2005 Mode" << "2005 Mode" << "2005" << "0" << 0xAB << 1 << -1 << false
                                      << "3" << "";
        // Dynamic rows: each name reuses sub1's ParameterName behind its own sub-index prefix,
        // while the caption numbers the channel by sub-index (see the next two rows).
        QTest::newRow("dynamic 1") << "001 A000sub1 Channel 1" << "A000sub1 Channel 1" << "A000" << "1" << 6 << 1 << 2
                                   << false << "0" << " A000 Channels";
        QTest::newRow("dynamic 2") << "002 A000sub2 Channel 1" << "A000sub2 Channel 2" << "A000" << "2" << 6 << 1 << 2
                                   << false << "0" << " A000 Channels";
        QTest::newRow("dynamic 3") << "003 A000sub3 Channel 1" << "A000sub3 Channel 3" << "A000" << "3" << 6 << 1 << 2
                                   << false << "0" << " A000 Channels";
    }
    // Looks each row's record up in the shared map and compares every field, including ownerMap,
    // which must point back at m_map.
    void recordsOfTheSections()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, index);
        QFETCH(QString, subIndex);
        QFETCH(int, type);
        QFETCH(int, editor);
        QFETCH(int, size);
        QFETCH(bool, readOnly);
        QFETCH(QString, value);
        QFETCH(QString, parent);
        // find returns null for an absent name; QVERIFY2 then prints which name was missing.
        const ParamEntry* r = m_map.find(name);
        QVERIFY2(r, qPrintable(name));
        QCOMPARE(r->name, name);
        QCOMPARE(r->caption, caption);
        QCOMPARE(r->objectIndex, index);
        QCOMPARE(r->objectSubIndex, subIndex);
        QCOMPARE(r->canDataType, type);
        QCOMPARE(r->editorType, editor);
        QCOMPARE(r->byteSize, size);
        QCOMPARE(r->readOnly, readOnly);
        QCOMPARE(r->valueText, value);
        QCOMPARE(r->parentName, parent);
        QCOMPARE(r->ownerMap, &m_map);
    }

    // keys() come back sorted (the names slot below sorts its list to match), so the
    // space-prefixed object names precede the numbered sub-entries, and "kept" comes last.
    void onlyThoseSectionsMakeRecords()
    {
        // No 1018sub0, no 1021 sections, no empty name, no foreign or
        // lower-case section; the record that was there stays.
        QCOMPARE(m_map.keys(),
                 (QStringList{" 1000 Device type", " 1008 Имя устройства", " 1018 Identity", " 1100 Outside the ranges",
                              " 2001 Enable", " 2002 Gain", " 2003 Limits", " 2004 Counter", " 2005 Mode",
                              " 2010 Limits block", " 2070 Modbus mapping", " A000 Channels", " A540 Traced object",
                              "001 1018sub1 Vendor-ID", "001 2010sub1 Lower", "001 2070sub1 Entry 1",
                              "001 A000sub1 Channel 1", "002 1018sub2 Product code", "002 2010sub2 Upper",
                              "002 2070sub2 Entry 2", "002 A000sub2 Channel 1", "003 A000sub3 Channel 1", "kept"}));
        // childNames follow sub-index order; only the sub-entries actually made are listed.
        QCOMPARE(m_map.find(" 1018 Identity")->childNames,
                 (QStringList{"001 1018sub1 Vendor-ID", "002 1018sub2 Product code"}));
        QCOMPARE(m_map.find(" A000 Channels")->childNames,
                 (QStringList{"001 A000sub1 Channel 1", "002 A000sub2 Channel 1", "003 A000sub3 Channel 1"}));
        // An object with sub-entries carries type 0 even after its dynamic children are added.
        QCOMPARE(m_map.find(" A000 Channels")->canDataType, 0);
        QCOMPARE(m_map.find("001 1018sub1 Vendor-ID")->description, QStringLiteral("Assigned by CiA"));
    }

    // texts(true) must be empty. The error channel holds one "index: subindex:" line per record,
    // in section order, with A000 followed by its three dynamic sub-indices. The dynamic count
    // line and the A540 lines come exactly as listed.
    void diagnosticLines()
    {
        QCOMPARE(m_host.texts(true), QStringList());
        QCOMPARE(m_host.errors(), (QStringList{
                                      "index: subindex:1000 0", "index: subindex:1008 0", "index: subindex:1018 0",
                                      "index: subindex:1018 1", "index: subindex:1018 2", "index: subindex:1100 0",
                                      "index: subindex:2001 0", "index: subindex:2002 0", "index: subindex:2003 0",
                                      "index: subindex:2004 0", "index: subindex:2005 0", "index: subindex:2010 0",
                                      "index: subindex:2010 1", "index: subindex:2010 2", "index: subindex:2070 0",
                                      "index: subindex:2070 1", "index: subindex:2070 2", "index: subindex:A000 0", "index: subindex:A000 1", "index: subindex:A000 2",
                                      "index: subindex:A000 3", "КОЛИЧЕСТВО ДИНАМИЧЕСКИХ ПОДИНДЕКСОВ:0",
                                      "index: subindex:A540 0", "A540", "j----1"}));
    }

    // With no link open the count cannot be uploaded. One dynamic record is made from A000sub1
    // alone, and a line names index A000.
    void withoutAnswerOneChannel()
    {
        HostFixture host;
        ParamEntryMap map;
        // The node id is set so the reader attempts the upload; it is reset afterwards so later
        // slots start unset.
        connectionSettings().nodeId = kNode; // no link open: the count cannot be read
        readEds(kEds, map, host.host);
        connectionSettings().nodeId = kNodeIdUnset;
        QVERIFY(map.contains("001 A000sub1 Channel 1"));
        QVERIFY(!map.contains("002 A000sub2 Channel 1"));
        QVERIFY(host.errors().contains("Не удалось считать количество субиндексов для индекса: A000"));
    }

    // A section whose index or sub-index is no number, or one past what an
    // SDO address holds, would reach another object cut down: it is left out
    // with one line, and only the record of 2000sub1 reads or writes it.
    void sectionsNamingNoObjectAreLeftOut_data()
    {
        // Sub-indices are read as hex: 101 is 0x101 = 257, past the 8 bits an SDO address holds.
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("kept"); // the record's name, empty when left out
        QTest::newRow("sub-index 101") << "2000sub101" << "";
        // 0x100 cut to 8 bits would be 0, the object 2000 itself, so the section is refused
        // instead.
        QTest::newRow("sub-index 100: the object itself cut down") << "2000sub100" << "";
        // 0x100000001 cut to 32 bits would be 1, the same address as 2000sub1.
        QTest::newRow("sub-index past 32 bits") << "2000sub100000001" << "";
        QTest::newRow("index no number") << "20|0sub1" << "";
        // 0FF is 255 and fits; the name prefix is decimal, hence "255 2000sub0FF Other".
        QTest::newRow("sub-index FF with a leading zero") << "2000sub0FF" << "255 2000sub0FF Other";
    }
    // Writes a three-section EDS in which only the last section varies, then reads it with no link
    // open.
    void sectionsNamingNoObjectAreLeftOut()
    {
        QFETCH(QString, section);
        QFETCH(QString, kept);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("device.eds"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[2000]\nParameterName=Block\nObjectType=0x9\n\n"
                   "[2000sub1]\nParameterName=First\nDataType=0x0007\nAccessType=rw\n\n"
                   "[" + section.toLatin1() + "]\nParameterName=Other\nDataType=0x0007\nAccessType=rw\n");
        file.close();
        HostFixture host;
        ParamEntryMap map;
        readEds(path, map, host.host);

        // Expected keys, sorted as keys() returns them.
        QStringList names{" 2000 Block", "001 2000sub1 First"};
        if (!kept.isEmpty())
            names << kept;
        names.sort();
        QCOMPARE(map.keys(), names);
        // With the object removed, names holds exactly the sub-entries the object must list as
        // children.
        names.removeOne(QStringLiteral(" 2000 Block"));
        QCOMPARE(map.find(" 2000 Block")->childNames, names);
        // Only the 2000sub1 record may resolve to address 2000:1, so no refused section aliases
        // it.
        for (const auto& [name, record] : map) {
            SdoAddress at;
            if (sdoAddressOf(record, &at) && at.index == 0x2000 && at.subIndex == 1)
                QCOMPARE(name, QStringLiteral("001 2000sub1 First"));
        }
        // A refused section gives exactly one line naming it; a kept one gives none.
        const QString line = "Ошибка! Индекс или субиндекс раздела вне диапазона, раздел пропущен: " + section;
        QCOMPARE(host.errors().filter("Ошибка!"), kept.isEmpty() ? QStringList{line} : QStringList());
        // One address line per record: names lacks the object, hence +1. For a refused section
        // that is 1 + 1 = 2 lines.
        QCOMPARE(host.errors().filter("index: subindex:").size(), names.size() + 1);
    }

    // Every record names the object its own section names: a dynamic count
    // stands for sections of its own index only, a sub-entry goes under the
    // object of its own index only, and a type code is never cut down. The
    // device has 3 dynamic sub-indices in A000 and in BFFF.
    void recordsNameTheObjectOfTheirSection_data()
    {
        // Each record is written as "name @index:sub type N", plus " in parent" when it has one.
        // The records are listed in map key order.
        QTest::addColumn<QByteArray>("eds");
        QTest::addColumn<QStringList>("records"); // name @index:sub type, "in" parent
        QTest::addColumn<QStringList>("faults");
        // BFFF has a count in sub0 and the device answers 3 for BFFF:0, yet no valid sub1 follows
        // in these rows.
        const QByteArray channels = "[BFFF]\nParameterName=Channels\n[BFFFsub0]\nParameterName=Count\nDataType=0x5\n";
        const QByteArray plain = "[C000]\nParameterName=Plain value\nDataType=0x0007\n";
        const QStringList channelsAndPlain{" BFFF Channels @BFFF:0 type 0", " C000 Plain value @C000:0 type 7"};
        // With no usable sub-entry, the count creates nothing, so only the object BFFF and C000
        // remain.
        QTest::newRow("count of a sub0 without sub-entries") << channels + plain << channelsAndPlain << QStringList();
        QTest::newRow("count of a sub0 whose sub-entry has no name")
            << channels + "[BFFFsub1]\nParameterName=\nDataType=0x6\n" + plain << channelsAndPlain << QStringList();
        // The out-of-range sub-entry is refused with its own line and is not used as a template
        // for the count.
        QTest::newRow("count of a sub0 whose sub-entry is out of range")
            << channels + "[BFFFsub101]\nParameterName=Channel 1\nDataType=0x6\n" + plain << channelsAndPlain
            << QStringList{"Ошибка! Индекс или субиндекс раздела вне диапазона, раздел пропущен: BFFFsub101"};
        // A000's count does not expand A001sub1. That sub-entry is kept once, with no parent,
        // because A001 has no object section.
        QTest::newRow("count of one dynamic index, sub-entry of the next")
            << QByteArray("[A000sub0]\nParameterName=Count\n[A001sub1]\nParameterName=Channel 1\nDataType=0x6\n")
            << QStringList{"001 A001sub1 Channel 1 @A001:1 type 6"} << QStringList();
        // The only row where dynamic expansion and parenting both happen. A001 that follows stays
        // a separate, parentless object.
        QTest::newRow("well-formed dynamic index, then the next object")
            << QByteArray("[A000]\nParameterName=Channels\n[A000sub0]\nParameterName=Count\n"
                          "[A000sub1]\nParameterName=Channel 1\nDataType=0x6\n[A001]\nParameterName=Other\nDataType=0x5\n")
            << QStringList{" A000 Channels @A000:0 type 0", " A001 Other @A001:0 type 5",
                           "001 A000sub1 Channel 1 @A000:1 type 6 in  A000 Channels",
                           "002 A000sub2 Channel 1 @A000:2 type 6 in  A000 Channels",
                           "003 A000sub3 Channel 1 @A000:3 type 6 in  A000 Channels"}
            << QStringList();
        // The count still expands the sub-entries to three records, but with no A000 object they
        // have no parent.
        QTest::newRow("dynamic sub-entries without their object")
            << QByteArray("[1000]\nParameterName=Device type\nDataType=0x7\n"
                          "[A000sub0]\nParameterName=Count\n[A000sub1]\nParameterName=Channel 1\nDataType=0x6\n")
            << QStringList{" 1000 Device type @1000:0 type 7", "001 A000sub1 Channel 1 @A000:1 type 6",
                           "002 A000sub2 Channel 1 @A000:2 type 6", "003 A000sub3 Channel 1 @A000:3 type 6"}
            << QStringList();
        // 1001 has an empty ParameterName, so it makes no record, and its sub-entry is kept
        // without a parent.
        QTest::newRow("sub-entry without its object")
            << QByteArray("[1000]\nParameterName=Device type\nDataType=0x7\n"
                          "[1001]\nParameterName=\n[1001sub1]\nParameterName=Error\nDataType=0x5\n")
            << QStringList{" 1000 Device type @1000:0 type 7", "001 1001sub1 Error @1001:1 type 5"} << QStringList();
        const QString typeFault = QStringLiteral("Ошибка! Тип данных раздела вне диапазона, раздел пропущен: ");
        // 0x0107 is refused instead of being cut down to type 7.
        QTest::newRow("type 0x0107") << QByteArray("[2000]\nParameterName=Word\nDataType=0x0107\n") << QStringList()
                                     << QStringList{typeFault + "2000"};
        QTest::newRow("type past any integer")
            << QByteArray("[2000]\nParameterName=Word\nDataType=0x10000000000000007\n") << QStringList()
            << QStringList{typeFault + "2000"};
        QTest::newRow("negative type") << QByteArray("[2000]\nParameterName=Word\nDataType=-1\n") << QStringList()
                                       << QStringList{typeFault + "2000"};
        // A refused sub-entry leaves no record, and its object keeps its own type 7.
        QTest::newRow("sub-entry of type 0x0107 leaves its object's type")
            << QByteArray("[2000]\nParameterName=Word\nDataType=0x7\n"
                          "[2000sub1]\nParameterName=Low\nDataType=0x0107\n")
            << QStringList{" 2000 Word @2000:0 type 7"} << QStringList{typeFault + "2000sub1"};
        // A type that does not parse as a number reads as 0 and raises no fault line.
        QTest::newRow("type that is no number reads as 0")
            << QByteArray("[2000]\nParameterName=Word\nDataType=UNSIGNED32\n")
            << QStringList{" 2000 Word @2000:0 type 0"} << QStringList();
    }
    void recordsNameTheObjectOfTheirSection()
    {
        QFETCH(QByteArray, eds);
        QFETCH(QStringList, records);
        QFETCH(QStringList, faults);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("device.eds"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(eds);
        file.close();
        HostFixture host;
        ParamEntryMap map;
        {
            // Scoped so the device and its pty are gone once the read and closeCanLink are done.
            SimDeviceOnPty sim(kNode);
            sim.device.addObject(0xA000, 0, CO_UNSIGNED8, QByteArray(1, char(3)));
            sim.device.addObject(0xBFFF, 0, CO_UNSIGNED8, QByteArray(1, char(3)));
            QCOMPARE(openCanLink(sim.adapter.slavePath(), 0, QStringLiteral("250000"), nullptr), CAN_LINK_OPEN);
            pointSdoClientAt(kNode);
            connectionSettings().nodeId = kNode;
            readEds(path, map, host.host);
            closeCanLink(nullptr);
            connectionSettings().nodeId = kNodeIdUnset;
        }

        // Records are gathered in map key order and compared against the row as a whole, so an
        // extra or missing record fails the test.
        QStringList seen;
        for (const auto& [name, record] : map) {
            QString line = QStringLiteral("%1 @%2:%3 type %4")
                               .arg(name, record.objectIndex, record.objectSubIndex)
                               .arg(record.canDataType);
            if (!record.parentName.isEmpty())
                line += " in " + record.parentName;
            seen << line;
            // A parent lists exactly the records that name it.
            for (const QString& child : record.childNames)
                QCOMPARE(map.find(child) ? map.find(child)->parentName : QString(), name);
            if (!record.parentName.isEmpty())
                QVERIFY(map.find(record.parentName)->childNames.contains(name));
        }
        QCOMPARE(seen, records);
        QCOMPARE(host.errors().filter("Ошибка!"), faults);
    }

    // A file that cannot be opened leaves the map empty and gives one line ending with the path.
    void missingFile()
    {
        HostFixture host;
        ParamEntryMap map;
        const QString path = QDir::tempPath() + "/no-such-dir-quillbex/device.eds";
        readEds(path, map, host.host);
        QVERIFY(map.isEmpty());
        QCOMPARE(host.errors(), QStringList{"Ошибка! Файл словаря объектов не найден. " + path});
    }

private:
    // Collects the lines of initTestCase's read, which diagnosticLines inspects. m_map holds that
    // read's records for the other shared-map slots.
    HostFixture m_host;
    ParamEntryMap m_map;
};

QTEST_GUILESS_MAIN(TstEdsReader)
#include "tst_edsreader.moc"
