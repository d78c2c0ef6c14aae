#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QTabWidget;
class QToolButton;
class QWidget;
class UserDialogs;
class tDFUFile;

// The "Dev Tools" tab of the tool bar: conversions between firmware containers and Intel
// HEX files on the PC, of the file last chosen with "Browse Files....".
class TDevToolsPage : public QObject {
    Q_OBJECT
public:
    TDevToolsPage(UserDialogs& dialogs, tDFUFile& converter, std::function<QString()> chosenFile,
                  QWidget* parent);

    QWidget* DevToolsPage;
    QToolButton* Write2HexGB;
    QToolButton* Write2DfuGB;

    // Start-up: the tab and its buttons only on the first and third developer computers.
    void Start(bool primaryDeveloper, QTabWidget* toolBar);
    void ConvertToHex();
    void ConvertToContainer();

private:
    UserDialogs& FDialogs;
    tDFUFile& FConverter;
    std::function<QString()> FChosenFile;
};
