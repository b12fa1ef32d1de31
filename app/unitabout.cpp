/*
 * Builds a fixed-size modal about dialog whose artwork is drawn in code. One shared routine paints
 * the weather vane for both the dialog's picture and the window icons. The constructor works in
 * 96-dpi design coordinates, turns them into screen pixels with a scale it sets first, and has the
 * finished labels remeasured to fit their frame. A click on a link runs the label's callback,
 * which hands a URL to the desktop. ShowModal places the dialog before it starts the modal loop.
 */
#include "app/unitabout.h"

#include <QDesktopServices>
#include <QFrame>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QScreen>
#include <QStyle>

namespace corvane {

TFormAbout* FormAbout = nullptr;

namespace {

// A crow on the arrow of a weather vane, in a 300 x 200 frame.
void PaintVane(QPainter& p) {
    // The painter comes back without a pen, with the eye's colour as its brush and the compass
    // letters' font, so a caller sets its own before it draws anything more.
    const QColor ink(24, 22, 30);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    // Pole, cross arms and the ball under the arrow.
    p.drawRect(QRectF(117, 78, 6, 122));
    p.drawRect(QRectF(78, 128, 84, 4));
    p.drawEllipse(QPointF(120, 130), 6, 6);
    QFont letters("Sans", 11, QFont::Bold);
    p.setFont(letters);
    p.setPen(ink);
    p.drawText(QRectF(58, 120, 18, 20), Qt::AlignCenter, "W");
    p.drawText(QRectF(164, 120, 18, 20), Qt::AlignCenter, "E");
    p.setPen(Qt::NoPen);
    // The arrow: a shaft, a head to the right, feathers to the left.
    p.drawRect(QRectF(62, 76, 120, 4));
    QPainterPath head;
    head.moveTo(196, 78);
    head.lineTo(178, 68);
    head.lineTo(182, 78);
    head.lineTo(178, 88);
    head.closeSubpath();
    p.drawPath(head);
    QPainterPath tail;
    tail.moveTo(50, 66);
    tail.lineTo(72, 66);
    tail.lineTo(80, 78);
    tail.lineTo(72, 90);
    tail.lineTo(50, 90);
    tail.lineTo(58, 78);
    tail.closeSubpath();
    p.drawPath(tail);
    // The crow, facing right, standing on the shaft.
    QPainterPath crow;
    crow.moveTo(96, 56);                     // tail tip
    crow.cubicTo(104, 52, 112, 44, 122, 42); // back
    crow.cubicTo(126, 34, 134, 30, 140, 32); // head
    crow.lineTo(152, 35);                    // beak
    crow.lineTo(141, 39);
    crow.cubicTo(140, 50, 132, 60, 120, 64); // breast
    crow.lineTo(104, 62);
    crow.closeSubpath();
    p.drawPath(crow);
    p.setPen(QPen(ink, 2));
    p.drawLine(QPointF(118, 63), QPointF(116, 76));
    p.drawLine(QPointF(124, 62), QPointF(125, 76));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(240, 200, 120));
    p.drawEllipse(QPointF(137, 35), 1.4, 1.4); // the eye catches the light
}

} // namespace

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    // Position and rect are both in the label's own coordinates, so dragging off the label before
    // letting go cancels the click. An unset OnClick also falls through to QLabel.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick) {
        OnClick();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

QPixmap TFormAbout::ProductPicture(qreal devicePixelRatio) {
    // The pixmap holds real pixels while the painter keeps working in 300 x 200 units: a ratio of
    // 1.5 gives 450 x 300 pixels with the same coordinates below.
    QPixmap picture(QSize(300, 200) * devicePixelRatio);
    picture.setDevicePixelRatio(devicePixelRatio);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 200);
    sky.setColorAt(0.0, QColor(22, 34, 78));
    sky.setColorAt(0.55, QColor(62, 110, 165));
    sky.setColorAt(1.0, QColor(242, 166, 90));
    p.fillRect(QRectF(0, 0, 300, 200), sky);
    QRadialGradient sun(QPointF(236, 150), 60);
    sun.setColorAt(0.0, QColor(255, 226, 150));
    sun.setColorAt(0.45, QColor(255, 210, 127, 200));
    sun.setColorAt(1.0, QColor(255, 190, 110, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(sun);
    p.drawEllipse(QPointF(236, 150), 60, 60);
    QPainterPath hills;
    hills.moveTo(0, 200);
    hills.lineTo(0, 176);
    hills.cubicTo(60, 160, 120, 182, 180, 172);
    hills.cubicTo(230, 164, 270, 170, 300, 162);
    hills.lineTo(300, 200);
    hills.closeSubpath();
    p.setBrush(QColor(40, 36, 48));
    p.drawPath(hills);
    PaintVane(p);
    p.setPen(QColor(255, 255, 255));
    QFont title("Sans", 20, QFont::Bold);
    p.setFont(title);
    p.drawText(QRectF(170, 6, 122, 34), Qt::AlignRight | Qt::AlignVCenter, kProductName);
    QFont sub("Sans", 8);
    p.setFont(sub);
    p.setPen(QColor(220, 228, 240));
    p.drawText(QRectF(150, 38, 142, 16), Qt::AlignRight | Qt::AlignVCenter, "image information viewer");
    return picture;
}

QPixmap TFormAbout::ProductIcon(int size) {
    QPixmap icon(size, size);
    // A new pixmap has undefined contents, which would otherwise show in the corners outside the
    // rounded frame.
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    // The shapes are laid out on a 256-unit square: at size 16 the scale is 0.0625 and the
    // 240-unit frame becomes 15 pixels wide.
    const qreal s = size / 256.0;
    p.scale(s, s);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(8, 8, 240, 240), 44, 44);
    QLinearGradient sky(0, 8, 0, 248);
    sky.setColorAt(0.0, QColor(22, 34, 78));
    sky.setColorAt(0.6, QColor(62, 110, 165));
    sky.setColorAt(1.0, QColor(242, 166, 90));
    p.fillPath(frame, sky);
    p.setClipPath(frame);
    // The vane's crow and arrow fill the frame; the pole runs out at the bottom.
    p.translate(128, 128);
    p.scale(1.55, 1.55);
    // Brings vane point (123, 80) to the centre. The arrow runs from x = 50 to 196, which lands at
    // about 15 to 241, inside the frame's 8 to 248; the pole's foot lands at y = 314 and is cut
    // off.
    p.translate(-123, -80);
    PaintVane(p);
    return icon;
}

QIcon TFormAbout::ApplicationIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(ProductIcon(size));
    return icon;
}

QUrl TFormAbout::HomePageUrl() { return QUrl(QString(kHomePage) + "?clickfrom=corvane11"); }

QUrl TFormAbout::SupportMailUrl() {
    return QUrl(QString("mailto:") + kSupportAddress + "?subject=Information Request (Corvane " + kVersion + ")");
}

// With CustomizeWindowHint the title bar gets just what is listed, here a title and no close
// button, in keeping with keyPressEvent.
TFormAbout::TFormAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName("FormAbout");
    // Must come before the first Scaled call. 96 dpi gives 1.0 and 144 dpi gives 1.5; anything
    // below 0.5 is raised to it.
    fScale = std::max(0.5, logicalDpiY() / 96.0);
    setWindowTitle(QString("About \"%1\"").arg(kProductName));
    setFixedSize(Scaled(320), Scaled(430));
    setModal(true);

    auto label = [this](const char* name, const QString& text, int left, int top) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        l->move(Scaled(left), Scaled(top));
        l->adjustSize();
        return l;
    };
    auto link = [this](const char* name, const QString& text, int left, int top) {
        auto* l = new TLinkLabel(text, this);
        l->setObjectName(name);
        QFont f = l->font();
        f.setBold(true);
        f.setUnderline(true);
        l->setFont(f);
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, QColor(0, 0, 255));
        l->setPalette(pal);
        l->setCursor(Qt::PointingHandCursor);
        l->move(Scaled(left), Scaled(top));
        l->adjustSize();
        return l;
    };
    auto bold = [](QLabel* l) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        l->adjustSize();
    };

    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setGeometry(Scaled(4), Scaled(4), Scaled(309), Scaled(210));
    Image1 = new QLabel(Panel1);
    Image1->setObjectName("Image1");
    Image1->setGeometry(Scaled(4), Scaled(5), Scaled(300), Scaled(200));
    Image1->setScaledContents(true);
    // Drawn at the label's real pixel size to stay sharp: device ratio 2 and fScale 1.25 give 750
    // x 500 pixels, just what a label of 375 x 250 covers.
    Image1->setPixmap(ProductPicture(devicePixelRatioF() * fScale));

    // Created before the labels: later siblings lie on top, so the frame does not cover the texts.
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Raised);
    Bevel1->setGeometry(Scaled(4), Scaled(224), Scaled(309), Scaled(153));

    Label1 = label("Label1", "Product Name :", 18, 240);
    Label2 = label("Label2", kProductName, 100, 240);
    bold(Label2);
    Label3 = label("Label3", "Version :", 18, 260);
    Label4 = label("Label4", kVersion, 100, 260);
    bold(Label4);
    Label5 = label("Label5", "Copyright (C) " + QString(kReleaseYear) + " the Corvane developers.", 18, 284);
    Label6 = label("Label6", "Free to use for looking at image files.", 18, 304);
    HomePage = label("HomePage", "HomePage :", 18, 328);
    Label_www = link("Label_www", kHomePage, 100, 328);
    Label_www->OnClick = [this] { Label_wwwClick(); };
    Label8 = label("Label8", "Support :", 18, 352);
    Label_mail = link("Label_mail", kSupportAddress, 100, 352);
    Label_mail->OnClick = [this] { Label_mailClick(); };
    // Reads all ten labels and Bevel1, so it has to wait until every one of those pointers is set.
    FitTexts();

    BitBtnOk = new QPushButton("OK", this);
    BitBtnOk->setObjectName("BitBtnOk");
    BitBtnOk->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    BitBtnOk->setIconSize(QSize(16, 16));
    BitBtnOk->setGeometry(Scaled(121), Scaled(400), Scaled(80), Scaled(25));
    BitBtnOk->setDefault(true);
    connect(BitBtnOk, &QPushButton::clicked, this, &QDialog::accept);
    setTabOrder(BitBtnOk, BitBtnOk);
    BitBtnOk->setFocus();
}

// Adding 0.5 before the cast rounds to the nearest pixel for values from zero up: 25 at a scale of
// 1.25 is 31.25 and gives 31.
int TFormAbout::Scaled(int designPixels) const { return int(designPixels * fScale + 0.5); }

// The design placed the values 82 pixels after the captions, in a font narrower than most
// desktop fonts: the values move right as far as the captions need, and the texts get smaller
// until the widest value ends inside the frame.
void TFormAbout::FitTexts() {
    const std::initializer_list<QLabel*> captions = {Label1, Label3, HomePage, Label8};
    const std::initializer_list<QLabel*> values = {Label2, Label4, Label_www, Label_mail};
    const std::initializer_list<QLabel*> lines = {Label5, Label6};
    const int frameRight = Bevel1->geometry().right() - Scaled(6);
    // Pass 0 keeps the fonts; each further pass takes half a point off the dialog's own size, so
    // 10 pt goes to 9.5, 9, 8.5 and 8, with 6 as the floor. If the last pass is still too wide,
    // its sizes stay.
    for (int shrink = 0; shrink <= 4; ++shrink) {
        // Each label keeps its own weight and underline; only the size goes down.
        const auto rightEdge = [&](std::initializer_list<QLabel*> labels, int left) {
            // A negative left means that the labels stay where they are. Measuring changes them as
            // well: fonts, sizes and positions are set on the way.
            int right = 0;
            for (QLabel* l : labels) {
                QFont f = l->font();
                if (shrink > 0) f.setPointSizeF(std::max(6.0, font().pointSizeF() - 0.5 * shrink));
                l->setFont(f);
                l->adjustSize();
                if (left >= 0) l->move(left, l->y());
                right = std::max(right, l->geometry().right());
            }
            return right;
        };
        // Captions go first because the values' column depends on their width at this font size:
        // captions ending at 110 at scale 1 put the values at 116, shorter ones leave them at 100.
        const int valueLeft = std::max(Scaled(100), rightEdge(captions, -1) + Scaled(6));
        // std::max evaluates both calls, so values and lines change size together even when the
        // values alone are too wide.
        if (std::max(rightEdge(values, valueLeft), rightEdge(lines, -1)) <= frameRight) return;
    }
}

int TFormAbout::ShowModal() {
    // A dialog with a parent would be centred on the main window, which may be anywhere.
    const QWidget* anchor = parentWidget() ? parentWidget() : this;
    if (const QScreen* s = anchor->screen()) move(s->availableGeometry().center() - rect().center());
    return exec();
}

void TFormAbout::Label_wwwClick() { QDesktopServices::openUrl(HomePageUrl()); }

void TFormAbout::Label_mailClick() { QDesktopServices::openUrl(SupportMailUrl()); }

void TFormAbout::keyPressEvent(QKeyEvent* event) {
    // Only the OK button closes the box; Escape is no way out of it.
    if (event->key() == Qt::Key_Escape) {
        // QDialog::keyPressEvent would reject the dialog on Escape; Enter still reaches it and
        // presses the default button.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace corvane
