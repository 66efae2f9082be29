/*
 * Works out the two metrics that depend on the serif body font, counting lines with a throwaway
 * BodyTextLayout built on the same line pitch.
 */
#include "VeskaUI/Bubble/BubbleMetrics.h"

#include "VeskaUI/Bubble/BodyTextLayout.h"
#include "VeskaUI/Theme/VeskaFonts.h"

namespace veska {

double BubbleMetrics::bodySpacing() { return VeskaFonts::lineSpacing(VeskaFonts::serifRegular, bodySize, lineHeight); }

int BubbleMetrics::lineCount(const QString& text, double width) {
    const BodyTextLayout layout({BodyTextRun{text, Qt::black, false}}, VeskaFonts::serif(bodySize), width, lineHeight);
    return layout.lineCount();
}

}  // namespace veska
