// The preview: shows the raster that the I/O component reads into, fitted and centred, with
// mouse zoom and scroll and the transparency shown over a checkerboard.
#pragma once

#include <memory>

#include <QImage>
#include <QPointF>
#include <QWidget>

#include "image/iebitmap.h"
#include "view/colorxform.h"
#include "view/qtbitmap.h"

class QAction;

namespace corvane {

class TImageView : public QWidget, public TIEAttachedView {
    Q_OBJECT

public:
    explicit TImageView(QWidget* parent = nullptr);
    ~TImageView() override;

    // The I/O component's side.
    TIEPlatformBitmap* GetPlatformBitmap() override { return fBitmap.get(); }
    bool HasAlphaChannel() const override { return !fAlpha.isNull(); }
    void RemoveAlphaChannel() override;
    void SetAlphaFromMask(const TIEMask& mask) override;
    int GetDpiX() const override { return fDpiX; }
    int GetDpiY() const override { return fDpiY; }
    void SetDpi(int dpiX, int dpiY) override;
    TRGB GetBackground() const override;
    void Update() override;

    // Zooms so that the whole image fits the view, a picture smaller than the view at its own
    // size (100%); the zoom follows later resizes until the user zooms by hand.
    void Fit();
    // Shows nothing until the raster changes again. The pixels stay allocated: the I/O
    // component's image keeps pointers into them.
    void Clear();
    bool IsEmpty() const { return fEmpty || fBitmap->GetImage().isNull(); }
    // A text shown in place of a picture (why there is none); Clear takes it away.
    void ShowMessage(const QString& text);
    QString GetMessage() const { return fMessage; }
    bool IsFitted() const { return fFitted; }

    double GetZoom() const { return fZoom; } // percent
    void SetZoom(double percent);            // about the centre of the view
    void ZoomAt(double percent, QPointF anchor);
    // Where the image is painted, in widget coordinates.
    QRectF GetImageRect() const;
    TIEQtBitmap& GetBitmap() { return *fBitmap; }
    // The colour information of the file shown (its profile, a PNG's gamma); the picture is
    // painted in sRGB through it while colour management is on.
    void SetColorSource(const TIOParamsVals& params);
    void SetColorManaged(bool on);
    bool IsColorManaged() const { return fColor.Enabled(); }
    // True when what is painted differs from the decoded pixels.
    bool IsColorConverted() const { return fColor.Active(); }
    // The context menu's checkable "Colour management".
    QAction* ColorManagementAction = nullptr;
    const QImage& GetAlphaImage() const { return fAlpha; }

    static constexpr double kMinZoom = 0.1;
    static constexpr double kMaxZoom = 25600.0;
    static constexpr int kCheckerSize = 8;
    static constexpr double kKeyZoomFactor = 1.25; // one step of the zoom keys

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    double Scale() const { return fZoom / 100.0; }
    void PlaceImage();
    void InvalidateCache() { fCacheValid = false; }
    // Where the picture is painted: the part of the view it covers, in whole pixels.
    QRect PictureArea() const;
    // Asks for the paint of what a new picture, zoom or placement changes.
    void UpdatePicture();
    void RenderCache(const QRect& source);
    QRect VisibleSource() const;

    std::unique_ptr<TIEQtBitmap> fBitmap;
    TDisplayColor fColor;
    QImage fAlpha; // Format_Alpha8 of the raster's size, or null
    int fDpiX;
    int fDpiY;
    bool fEmpty = true;
    bool fFitted = false;
    double fZoom = 100.0;
    QPointF fOrigin; // top-left corner of the image in widget coordinates
    QString fMessage;
    // What the last paint left on show: the picture's area, or the message over the whole view.
    QRect fPaintedArea;
    bool fMessagePainted = false;

    bool fDragging = false;
    QPointF fDragStart;
    QPointF fDragOrigin;

    // The visible part of the picture, scaled, with the checkerboard under transparent pixels.
    QImage fCache;
    QRect fCacheSource;
    double fCacheZoom = 0.0;
    QPoint fCacheOrigin;
    bool fCacheValid = false;
};

} // namespace corvane
