// The last stage of a reading: the two readings out of the document panel,
// their labels, and the fan decision.
#include "app/QM37u1.h"

#include "app/toolkit/Memo.h"
#include "core/reading/FloatText.h"
#include "core/reading/ReadingLines.h"

#include <QLabel>
#include <stdexcept>

namespace
{

// Document lines hold one byte per character (they were loaded as Latin-1).
std::string lineBytes(const QString& line)
{
    return line.toLatin1().toStdString();
}

float convertReading(const QString& valueText, char decimalSeparator)
{
    const auto value = qm37::parseFloatText(lineBytes(valueText), decimalSeparator);
    if (!value)
        throw std::runtime_error(qm37::notValidFloatMessage(valueText.toStdString()));
    const auto single = qm37::toSingle(*value);
    if (!single)
        throw std::runtime_error(qm37::kFloatingPointOverflowMessage);
    return *single;
}

} // namespace

bool TQM37f1::FindNextReadingLine()
{
    const auto found = qm37::findReadingLine(FLineIndex, DocumentMemo->lineCount(), [this](int i) {
        return lineBytes(DocumentMemo->line(i));
    });
    if (!found)
        return false;
    FLineIndex = *found;
    return true;
}

QString TQM37f1::ExtractReadingText(const QString& Line)
{
    const std::string text = qm37::extractReadingText(lineBytes(Line));
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

void TQM37f1::ExtractReadingsAndDecide()
{
    // Both reading lines are found before anything changes: a document
    // without two of them leaves the labels, the readings and the fan as
    // they are.
    FLineIndex = 2;
    if (!FindNextReadingLine())
        return;
    const int firstLine = FLineIndex;
    FLineIndex = FLineIndex + 1;
    if (!FindNextReadingLine())
        return;

    const QString v1 = ExtractReadingText(DocumentMemo->line(firstLine));
    setCaption(laTS1, v1 + " deg F");
    FTemp1 = convertReading(v1, m_decimalSeparator);

    const QString v2 = ExtractReadingText(DocumentMemo->line(FLineIndex));
    setCaption(laTS2, v2 + " deg F");
    FTemp2 = convertReading(v2, m_decimalSeparator);

    SetFan(qm37::fanShouldBeOn(FTemp1, FTemp2, FOnDifference) ? 1 : 0);
}
