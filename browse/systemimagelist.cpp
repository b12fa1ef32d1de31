/*
 * Turns icon names and file names into small integer indexes and builds each icon once, on first
 * demand. A file name is reduced to its suffix, then to a MIME type and an icon name, which gets
 * the next free index; the later calls take that index and return the picture, plain or composed.
 * Entries are only appended, so an index stays valid for the life of the process. Names, suffixes
 * and composed pictures each have their own cache. The theme has to be settled before the first
 * lookup, because stored icons are not looked up again.
 */
#include <QApplication>
#include <QFile>
#include <QMimeDatabase>
#include <QPainter>
#include <QStyle>

#include "browse/kfiledir.h"

namespace corvane {

namespace {

// Stand-ins from the widget style for a desktop without an icon theme.
QIcon StyleFallback(const QString& name) {
    QStyle* style = QApplication::style();
    if (!style) return {};
    // Any name without a case below gets the plain file picture.
    QStyle::StandardPixmap sp = QStyle::SP_FileIcon;
    if (name == "folder")
        sp = QStyle::SP_DirClosedIcon;
    else if (name == "folder-open")
        sp = QStyle::SP_DirOpenIcon;
    else if (name == "folder-remote")
        sp = QStyle::SP_DriveNetIcon;
    else if (name == "computer")
        sp = QStyle::SP_ComputerIcon;
    else if (name == "user-home")
        sp = QStyle::SP_DirHomeIcon;
    else if (name == "user-desktop")
        sp = QStyle::SP_DesktopIcon;
    else if (name == "drive-harddisk")
        sp = QStyle::SP_DriveHDIcon;
    else if (name == "drive-removable-media")
        sp = QStyle::SP_DriveFDIcon;
    else if (name == "emblem-symbolic-link")
        sp = QStyle::SP_FileLinkIcon;
    return style->standardIcon(sp);
}

QIcon ThemeIcon(const QString& name) {
    QIcon icon = QIcon::fromTheme(name);
    // A theme icon can be non-null and still hold no picture, so the sizes are checked too.
    if (icon.isNull() || icon.availableSizes().isEmpty()) {
        QIcon fallback = StyleFallback(name);
        if (!fallback.isNull()) return fallback;
    }
    return icon;
}

} // namespace

TSystemImageList& TSystemImageList::Instance() {
    static TSystemImageList list;
    return list;
}

TSystemImageList::TSystemImageList() {
    // Without a running desktop (no theme named by the platform) fall back to a theme that is
    // normally installed with the desktop.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor") {
        if (QIcon::fallbackThemeName().isEmpty()) QIcon::setFallbackThemeName("Adwaita");
        QIcon::setThemeName("Adwaita");
    }
    fFolderIndex = IndexOfIconName("folder");
}

int TSystemImageList::IndexOfIconName(const std::string& iconName) {
    QString name = QString::fromStdString(iconName);
    auto it = fByName.constFind(name);
    if (it != fByName.constEnd()) return *it;
    // The size before the append is the new index; fIcons and fNames must grow together to stay
    // aligned.
    int index = static_cast<int>(fIcons.size());
    fIcons.push_back(ThemeIcon(name));
    fNames.push_back(name);
    fByName.insert(name, index);
    return index;
}

QString TSystemImageList::IconName(int index) const {
    if (index < 0 || index >= Count()) return {};
    return fNames[static_cast<size_t>(index)];
}

int TSystemImageList::IndexForFile(const std::string& name, bool isFolder) {
    if (isFolder) return fFolderIndex;
    size_t dot = name.rfind('.');
    // Only the part after the last dot counts, in lower case: "a.tar.GZ" gives "gz". The first
    // name met with a suffix settles the index for later ones.
    QString suffix = dot == std::string::npos ? QString() : QFile::decodeName(name.substr(dot + 1).c_str()).toLower();
    auto it = fBySuffix.constFind(suffix);
    if (it != fBySuffix.constEnd()) return *it;
    // By name only: the file is not opened, so a row costs no read of its content.
    static QMimeDatabase mimes;
    QMimeType type = mimes.mimeTypeForFile(QFile::decodeName(name.c_str()), QMimeDatabase::MatchExtension);
    int index = -1;
    for (const QString& candidate : {type.iconName(), type.genericIconName()}) {
        if (!candidate.isEmpty() && QIcon::hasThemeIcon(candidate)) {
            index = IndexOfIconName(candidate.toStdString());
            break;
        }
    }
    if (index < 0) index = IndexOfIconName(QIcon::hasThemeIcon("text-x-generic") ? "text-x-generic" : "unknown");
    fBySuffix.insert(suffix, index);
    return index;
}

QIcon TSystemImageList::Icon(int index, int overlay) {
    if (index < 0 || index >= Count()) return {};
    if (overlay != 1) return fIcons[static_cast<size_t>(index)];
    // The high half keeps these keys apart from those of NodeIcon, which start from 2, in the
    // shared fComposed.
    qint64 key = (qint64(1) << 32) | index;
    auto it = fComposed.constFind(key);
    if (it != fComposed.constEnd()) return *it;
    QIcon emblem = ThemeIcon("emblem-symbolic-link");
    QIcon composed;
    for (int size : {16, 22, 32, 48}) {
        QPixmap pm = fIcons[static_cast<size_t>(index)].pixmap(size, size);
        if (pm.isNull()) continue;
        QPainter p(&pm);
        // The emblem covers the lower left quarter: at size 48 it is 24 wide and drawn at y 24.
        int e = std::max(8, size / 2);
        p.drawPixmap(0, size - e, emblem.pixmap(e, e));
        p.end();
        composed.addPixmap(pm);
    }
    fComposed.insert(key, composed);
    return composed;
}

QIcon TSystemImageList::NodeIcon(int normal, int open) {
    if (normal < 0 || normal >= Count()) return {};
    // Without a usable, different open picture the plain icon serves both states.
    if (open < 0 || open >= Count() || open == normal) return fIcons[static_cast<size_t>(normal)];
    qint64 key = (qint64(2) << 32) | (qint64(open) << 16) | normal;
    auto it = fComposed.constFind(key);
    if (it != fComposed.constEnd()) return *it;
    QIcon composed;
    for (int size : {16, 22, 32}) {
        composed.addPixmap(fIcons[static_cast<size_t>(normal)].pixmap(size, size), QIcon::Normal);
        // Item views ask for the Selected mode on a selected row, so the picture changes without
        // any call from the tree.
        composed.addPixmap(fIcons[static_cast<size_t>(open)].pixmap(size, size), QIcon::Selected);
    }
    fComposed.insert(key, composed);
    return composed;
}

} // namespace corvane
