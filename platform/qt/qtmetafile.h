// The metafile painter over Qt's QPainter, and the rasterizer that installs it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QRegion>

#include "platform/metafilepainter.h"

namespace corvane {

class TQtMetafilePainter : public TMetafilePainter {
public:
    // Draws on painter, whose device covers width x height pixels.
    TQtMetafilePainter(QPainter& painter, int width, int height);

    void DrawPath(const TMfPath& path, const TMfStyle& style, bool fill, bool stroke) override;
    double DrawText(const TMfText& text, const TMfStyle& style) override;
    void DrawImage(const TMfImage& image, double sx, double sy, double sw, double sh, TMfPoint topLeft,
                   TMfPoint topRight, TMfPoint bottomLeft, uint32_t rop, const TMfStyle& style) override;
    void FillWithRop(const TMfPath& area, uint32_t rop, const TMfStyle& style) override;
    void Clip(const TMfPath& area, TMfClipOp op) override;
    void OffsetClip(int dx, int dy) override;
    void ResetClip() override;
    void Save() override;
    void Restore() override;

private:
    struct TFontChoice {
        bool Valid = false;
        std::string Face;
        int Weight = 0;
        bool Italic = false, Underline = false, StrikeOut = false;
        uint8_t PitchAndFamily = 0;
        bool CellHeight = false;
        double Cell = 0;
        QFont Font;
        std::optional<QFontMetricsF> Metrics; // made only once fonts are at hand
        double Scale = 1;                     // the wanted em height over the whole pixel size the font is set to
    };
    const TFontChoice& ChooseFont(const TMfFont& font, bool cellHeight, double cell);
    void ApplyClip();
    QBrush MakeBrush(const TMfBrush& brush, const TMfStyle& style) const;

    QPainter& fPainter;
    QRegion fFull;
    QRegion fClip;
    bool fClipped = false;
    std::vector<std::pair<QRegion, bool>> fSaved;
    TFontChoice fFontChoice;
};

// Makes gMetafileRasterizer the Qt painter's. Text needs a QGuiApplication: when the program
// has none, one is made on the offscreen platform the first time text is drawn.
void IEInstallQtMetafileRasterizer();

} // namespace corvane
