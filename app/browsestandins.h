// Simple folder tree and file list for the left pane, until the browsing components of
// browse/ take their places. They offer the calls the window makes (SetMask, GetDirectory,
// GetSelectedFile) and the two events it handles; TForm1::ConnectBrowse holds all the wiring.
#pragma once

#include <functional>
#include <string>

#include <QTreeView>
#include <QTreeWidget>

class QFileSystemModel;

namespace corvane {

// The files of one folder that match a ";"-separated mask list, sorted by name.
class TStandInFileList : public QTreeWidget {
public:
    explicit TStandInFileList(QWidget* parent = nullptr);

    void SetMask(const std::string& mask);
    std::string GetMask() const { return fMask; }
    // An existing folder, or empty; the folder is kept with a trailing "/".
    void SetDirectory(const std::string& folder);
    std::string GetDirectory() const { return fDirectory; }
    std::string GetSelectedFile() const;
    void RefreshView();

    // Runs on every selection change, selecting and deselecting alike.
    std::function<void()> OnSelectItem;

private:
    std::string fMask = "*.*";
    std::string fDirectory;
};

// Folders of the file system; choosing one tells the window, then the file list.
class TStandInFolderTree : public QTreeView {
public:
    explicit TStandInFolderTree(QWidget* parent = nullptr);

    void SetFileListView(TStandInFileList* list) { fFileList = list; }
    std::string GetSelectedDir() const;
    void SetSelectedDir(const std::string& folder);

    std::function<void()> OnChange;

private:
    void SelectionChanged();

    QFileSystemModel* fModel;
    TStandInFileList* fFileList = nullptr;
};

} // namespace corvane
