#include "HostText.h"

#include <QStringList>

namespace {

QString withoutBrackets(const QString &text)
{
    if (text.size() > 2 && text.startsWith(u'[') && text.endsWith(u']'))
        return text.mid(1, text.size() - 2);
    return text;
}

// Needed before toUInt(), which would also accept a sign or surrounding blanks, as in "+1".
bool isDecimalDigits(QStringView part)
{
    if (part.isEmpty())
        return false;
    for (const QChar c : part)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// "a.b.c.d" with each part decimal and at most 255, written without
// leading zeros; an empty string for anything else.
QString dottedDecimal(const QString &text)
{
    // Empty parts are kept, so "1..2.3" splits into four and is refused for its empty one.
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4)
        return {};
    QStringList canonical;
    for (const QString &part : parts) {
        if (!isDecimalDigits(part))
            return {};
        bool ok = false;
        const uint value = part.toUInt(&ok, 10);
        // ok is false when the digits overflow a uint.
        if (!ok || value > 255)
            return {};
        canonical << QString::number(value);
    }
    return canonical.join(u'.');
}

} // namespace

QString hostFromText(const QString &typed)
{
    const QString host = withoutBrackets(typed);
    if (const QString address = dottedDecimal(host); !address.isEmpty())
        return address;
    return host;
}
