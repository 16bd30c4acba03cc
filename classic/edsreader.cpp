/*
 * Reads an EDS through QSettings section by section, turning each object and sub-entry section
 * into a ParamEntry in the caller's map. Two pieces of state carry across sections, so results
 * depend on the order childGroups() returns. The first is the dynamic count set by an "xxxxsub0"
 * section. The second is the last object section, which later sub-entries of the same index attach
 * to as children. Sections with bad addresses or type codes are logged and skipped, not fatal.
 */
#include "classic/edsreader.h"

#include "classic/canvalues.h"
#include "classic/classichost.h"
#include "classic/paramentry.h"
#include "classic/sdoaddress.h"
#include "link/subindexcount.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QVariant>

#include <algorithm>

namespace {
const QString kStoredEdsIndex = QStringLiteral("1021");
// The object whose reading is traced in the log.
const QString kTracedIndex = QStringLiteral("A540");

// The INI reader splits a value at commas; the EDS means the whole text.
QString iniText(const QSettings& ini, const QString& key)
{
    // QSettings hands back an unquoted value holding commas as a QStringList; joining with ','
    // restores text such as "1,2".
    const QVariant value = ini.value(key);
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

// "DataType" as the one-byte code an SDO request carries: text that is no
// number reads as 0; false for a number the code cannot hold, which cut down
// would name another type (0x0107 as UNSIGNED32).
bool dataTypeCode(QString text, int* code)
{
    // "0x0107" becomes "0107", parses as 263 and fails the 0xFF check below, rather than being cut
    // to 7.
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        text.remove(0, 2);
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 16);
    // Empty text or text like "$NODEID" does not match and reads as code 0 with success; twenty
    // hex digits overflow the parse but match, so they fail.
    if (!ok) {
        // Too many digits for any integer is still a number, and past the code.
        static const QRegularExpression digits(QStringLiteral("^\\s*[+-]?(0[xX])?[0-9A-Fa-f]+\\s*$"));
        *code = 0;
        return !digits.match(text).hasMatch();
    }
    if (value < 0 || value > 0xFF)
        return false;
    *code = int(value);
    return true;
}

bool isDynamicIndex(const QString& indexPart)
{
    bool ok = false;
    // Parsed as hex, so "A540" is 0xA540 and falls in the dynamic range.
    const uint index = indexPart.toUInt(&ok, 16);
    return ok && index >= 0xA000 && index <= 0xBFFF;
}

void addChild(ParamEntry& parent, const QString& name, const QString& subIndex)
{
    // The check keeps a name listed once; the sort orders names as strings, so "010 …" comes
    // before "011 …".
    if (!parent.childNames.contains(name)) {
        parent.childNames.append(name);
        std::sort(parent.childNames.begin(), parent.childNames.end());
    }
    if (subIndex == QLatin1String("1"))
        parent.canDataType = 0;
}
}

void readEds(const QString& edsPath, ParamEntryMap& map, const ClassicHost& host)
{
    const LinkLog log = host.log;
    // The log is copied into the lambda, so each count is asked of the device through
    // getAutoGenSubsCnt.
    readEds(edsPath, map, host, [log](const QString& index) { return getAutoGenSubsCnt(index, log); });
}

void readEds(const QString& edsPath, ParamEntryMap& map, const ClassicHost& host, const DynamicSubIndexCount& count)
{
    if (!QFileInfo::exists(edsPath)) {
        host.toLog(QStringLiteral("Ошибка! Файл словаря объектов не найден. ") + edsPath, false);
        return;
    }
    // Only uppercase hex digits and a lowercase "sub" pass, so "1018SUB1" and "1018sub1a" differ
    // in outcome.
    static const QRegularExpression sectionName(QStringLiteral("^[A-F|0-9]{4}(sub)?[A-F|0-9]*$"));
    static const QRegularExpression subEntryName(QStringLiteral("^(.*)sub(.*)$"));
    QSettings ini(edsPath, QSettings::IniFormat);
    ini.setIniCodec("UTF-8");

    // The count read from "xxxxsub0" stands for sections of that index only.
    int dynamicCount = 0;
    QString dynamicIndex;
    QString lastObjectName;
    QString lastObjectIndex;
    for (const QString& section : ini.childGroups()) {
        if (!sectionName.match(section).hasMatch())
            continue;
        QString indexPart = section;
        QString subPart = QStringLiteral("0");
        const bool isSubEntry = section.size() > 4;
        if (isSubEntry) {
            const QRegularExpressionMatch m = subEntryName.match(section);
            // "10181" passes the first pattern but has no "sub", so it lands here.
            if (!m.hasMatch()) // hex digits beyond the index, but no sub-index
                continue;
            indexPart = m.captured(1);
            subPart = m.captured(2);
        }
        // Tying the count to its own index means a sub0 of A540 never widens a section of A541.
        if (indexPart != dynamicIndex)
            dynamicCount = 0;

        ini.beginGroup(section);
        const QString parameterName = iniText(ini, QStringLiteral("ParameterName"));
        const QString comment = iniText(ini, QStringLiteral("Comment"));
        // This runs before the sub0 check, so a sub0 section with no ParameterName sets no count.
        if (parameterName.isEmpty()) {
            ini.endGroup();
            continue;
        }
        // A sub0 section makes no record; for a dynamic index it only stores the count for the
        // next section.
        if (isSubEntry && subPart == QLatin1String("0")) {
            if (isDynamicIndex(indexPart)) {
                dynamicCount = count ? count(indexPart) : 0;
                dynamicIndex = indexPart;
            }
            ini.endGroup();
            continue;
        }
        // Cut down to what an SDO address holds, the number would name
        // another object: "2000sub101" would read and write 2000sub1.
        uint16_t sdoIndex = 0;
        uint8_t sdoSubIndex = 0;
        if (!parseObjectAddress(indexPart, subPart, &sdoIndex, &sdoSubIndex)) {
            host.toLog(QStringLiteral("Ошибка! Индекс или субиндекс раздела вне диапазона, раздел пропущен: ") + section,
                       false);
            ini.endGroup();
            continue;
        }
        int canDataType = 0;
        if (!dataTypeCode(iniText(ini, QStringLiteral("DataType")), &canDataType)) {
            host.toLog(QStringLiteral("Ошибка! Тип данных раздела вне диапазона, раздел пропущен: ") + section, false);
            ini.endGroup();
            continue;
        }
        // A sub-entry belongs to its own index's object; with none read
        // before it, it stands alone rather than under another object.
        const bool ownParent = lastObjectIndex == indexPart;

        const bool dynamic = dynamicCount != 0;
        const bool traced = indexPart == kTracedIndex;
        if (traced)
            host.toLog(QStringLiteral("КОЛИЧЕСТВО ДИНАМИЧЕСКИХ ПОДИНДЕКСОВ:") + QString::number(dynamicCount), false);
        int made = 0;
        // The loop runs once for an ordinary section. With a count of 3 it makes keys A540sub1 to
        // A540sub3, and k=10 gives sub-index "A".
        for (int k = 1; k <= (dynamic ? dynamicCount : 1); ++k) {
            const QString access = iniText(ini, QStringLiteral("AccessType"));
            const QString subIndex = dynamic ? QString::number(k, 16).toUpper() : subPart;
            const QString entryKey = dynamic ? indexPart + QStringLiteral("sub") + subIndex : section;
            const bool child = isSubEntry || dynamic;
            // Hex sub-index "A" is 10, "0010".right(3) gives "010", and "FF" gives "255". An
            // object gets no prefix, so its name starts with a space.
            const QString subDisplay =
                child ? (QStringLiteral("00") + QString::number(subIndex.toInt(nullptr, 16))).right(3) : QString();
            const QString name = subDisplay + QLatin1Char(' ') + entryKey + QLatin1Char(' ') + parameterName;
            if (indexPart == kStoredEdsIndex)
                break;
            host.toLog(QStringLiteral("index: subindex:") + indexPart + QLatin1Char(' ') + subIndex, false);

            ParamEntry record;
            record.name = name;
            // chopped(1) drops the last character: "Channel1" at k=3 becomes "Channel3". The name
            // is non-empty here, as the empty case was skipped above.
            record.caption = entryKey + QLatin1Char(' ')
                + (dynamic ? parameterName.chopped(1) + QString::number(k) : parameterName);
            record.description = comment;
            record.canDataType = canDataType;
            record.editorType = editorTypeForCanType(canDataType);
            record.byteSize = canTypeSize(canDataType);
            // Only the exact text "ro" marks read-only; "const" does not.
            record.readOnly = access == QLatin1String("ro");
            record.valueText = iniText(ini, QStringLiteral("DefaultValue"));
            record.objectIndex = indexPart;
            record.objectSubIndex = subIndex;
            // ownParent is fixed before the loop, so all records of a dynamic section share the
            // same parent.
            if (child && ownParent)
                record.parentName = lastObjectName;
            map.insert(name, record);
            // Only object sections move the last-object state; sub-entries never replace it.
            if (!child) {
                lastObjectName = name;
                lastObjectIndex = indexPart;
            } else if (ParamEntry* parent = ownParent ? map.find(lastObjectName) : nullptr) {
                addChild(*parent, name, subIndex);
            }
            ++made;
            if (traced)
                host.toLog(indexPart, false);
        }
        if (traced)
            host.toLog(QStringLiteral("j----") + QString::number(made), false);
        // The count serves a single section. A section that made no record, such as one of 1021,
        // leaves it for the next section of that index.
        if (made > 0)
            dynamicCount = 0;
        ini.endGroup();
    }
}
