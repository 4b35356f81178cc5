#include "LastUsedTime.h"

#include <QLocale>

namespace {

constexpr int kCentury = 100;
constexpr int kFirstYearOfTwoDigits = 2000;

// Locales may put a no-break space before the day period; texts typed or
// stored elsewhere carry a plain one. Both read alike.
QString plainSpaces(QString text) {
    text.replace(QChar(0x202F), QLatin1Char(' '));
    text.replace(QChar(0x00A0), QLatin1Char(' '));
    return text;
}

}  // namespace

QDateTime ParseLastUsed(const QString& text) {
    const QLocale locale;
    const QString format = plainSpaces(locale.dateTimeFormat(QLocale::ShortFormat));
    QDateTime moment = locale.toDateTime(plainSpaces(text).trimmed(), format);
    if (!moment.isValid()) return moment;
    // Qt reads "yy" as 1900 to 1999; these texts were all written after 2000.
    const bool twoDigitYear = format.contains(QLatin1String("yy")) && !format.contains(QLatin1String("yyyy"));
    if (twoDigitYear && moment.date().year() < kFirstYearOfTwoDigits)
        moment = moment.addYears(kCentury);
    return moment;
}

QString FormatLastUsed(const QDateTime& moment) { return QLocale().toString(moment, QLocale::ShortFormat); }
