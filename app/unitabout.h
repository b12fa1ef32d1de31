// The about box: the product picture, name, version, rights notice and two links.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QUrl>

#include <functional>

class QFrame;
class QPushButton;

namespace corvane {

// A label that acts as a link: it runs OnClick when clicked with the left button.
class TLinkLabel : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class TFormAbout : public QDialog {
public:
    explicit TFormAbout(QWidget* parent = nullptr);

    // Shown in the centre of the screen.
    int ShowModal();
    void Label_wwwClick();
    void Label_mailClick();

    // What the two links open.
    static QUrl HomePageUrl();
    static QUrl SupportMailUrl();
    // The product picture, 300 x 200 at 96 dots per inch.
    static QPixmap ProductPicture(qreal devicePixelRatio = 1.0);
    // The same crow and vane as the window icon.
    static QPixmap ProductIcon(int size);
    static QIcon ApplicationIcon();

    static constexpr const char* kProductName = "Corvane";
    static constexpr const char* kVersion = "1.1";
    // The year this version was released, which the rights notice names.
    static constexpr const char* kReleaseYear = "2026";
    static constexpr const char* kHomePage = "https://corvane.example.org/";
    static constexpr const char* kSupportAddress = "support@corvane.example.org";

    QLabel* HomePage;
    QPushButton* BitBtnOk;
    QLabel* Label6;
    TLinkLabel* Label_www;
    QLabel* Label8;
    TLinkLabel* Label_mail;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QFrame* Panel1;
    QLabel* Image1;
    QFrame* Bevel1;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int Scaled(int designPixels) const;
    void FitTexts();
    double fScale = 1.0;
};

extern TFormAbout* FormAbout;

} // namespace corvane
