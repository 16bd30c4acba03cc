// An EDS a user or a device hands the tool, read into classic records: the
// first byte is the number of dynamic sub-indices the device answers for any
// index that asks, the rest is the file. Every record must name an object the
// file names: the index and sub-index of a section of it, or a dynamic
// sub-index 1..count of an index whose "sub0" section has a name; the type
// its section gives, whole (an object's becomes 0 once it has a sub-index 1);
// and a parent, if any, that is the object record of the same index and
// lists it.
#include "classic/classichost.h"
#include "classic/edsreader.h"
#include "classic/paramentry.h"
#include "classic/sdoaddress.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

QTemporaryDir* scratch = nullptr;

QString textOf(const QSettings& ini, const QString& key)
{
    const QVariant value = ini.value(key);
    return value.type() == QVariant::StringList ? value.toStringList().join(QLatin1Char(',')) : value.toString();
}

// The type a section gives: a number, or 0 for text that is none.
qlonglong sectionType(const QSettings& ini, const QString& section)
{
    QString text = textOf(ini, section + QStringLiteral("/DataType"));
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        text.remove(0, 2);
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 16);
    return ok ? value : 0;
}

void check(bool holds)
{
    if (!holds)
        std::abort();
}

void checkRecords(const QString& path, const ParamEntryMap& map, int count)
{
    QSettings ini(path, QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    const QStringList groups = ini.childGroups();
    const QSet<QString> sections(groups.begin(), groups.end());
    for (const auto& [name, record] : map) {
        SdoAddress at;
        check(sdoAddressOf(record, &at));
        const QString& index = record.objectIndex;
        const QString& sub = record.objectSubIndex;
        const QString sub0 = index + QStringLiteral("sub0");
        const bool dynamic = at.index >= 0xA000 && at.index <= 0xBFFF && sections.contains(sub0)
            && !textOf(ini, sub0 + QStringLiteral("/ParameterName")).isEmpty() && at.subIndex >= 1
            && at.subIndex <= count && sub == QString::number(at.subIndex, 16).toUpper();
        QString section;
        if (sub == QLatin1String("0") && sections.contains(index))
            section = index;
        else if (sections.contains(index + QStringLiteral("sub") + sub))
            section = index + QStringLiteral("sub") + sub;
        check(!section.isEmpty() || dynamic);

        bool hasFirst = false;
        for (const QString& childName : record.childNames) {
            const ParamEntry* child = map.find(childName);
            check(child && child->parentName == name && child->objectIndex == index);
            hasFirst = hasFirst || child->objectSubIndex == QLatin1String("1");
        }
        // A record that may stand for a dynamic sub-index took its type from
        // the section that the count expanded, not from the one at its address.
        if (!dynamic)
            check(record.canDataType == sectionType(ini, section) || (hasFirst && record.canDataType == 0));
        if (!record.parentName.isEmpty()) {
            const ParamEntry* parent = map.find(record.parentName);
            check(parent && parent->parentName.isEmpty() && parent->objectIndex == index
                  && parent->objectSubIndex == QLatin1String("0") && sections.contains(index)
                  && parent->childNames.contains(name));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static int argc = 1;
    static char name[] = "fuzz_edsreader";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv); // lives for the whole run
    scratch = new QTemporaryDir;
    return scratch->isValid() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int count = data[0];
    // One file, rewritten: the INI reader keeps what it read of a path and
    // reads it again only when its size or time changed, so every input gets
    // a time of its own.
    static qint64 serial = 0;
    const QString path = scratch->filePath(QStringLiteral("device.eds"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char*>(data + 1), qint64(size - 1)) != qint64(size - 1)
        || !file.setFileTime(QDateTime::fromSecsSinceEpoch(++serial), QFileDevice::FileModificationTime))
        std::abort();
    file.close();

    ParamEntryMap map;
    ClassicHost host;
    readEds(path, map, host, [count](const QString&) { return count; });
    checkRecords(path, map, count);
    return 0;
}
