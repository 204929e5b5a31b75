/*
 * Both choosers build a QFileDialog on the heap and hand it to one helper, which runs it, reads
 * the choice and deletes it.
 */
#include "client_ui/uikit/widgets/windows/host_file_dialogs.h"

#include "client_ui/uikit/widgets/windows/close_with_host.h"

#include <QFileDialog>
#include <QPointer>

namespace ui_kit {
namespace {

QStringList runChooser(QWidget* parent, QFileDialog* chooser) {
    // exec() runs a nested event loop, in which the parent can be destroyed and take its child
    // dialog along; this guard then turns null.
    QPointer<QFileDialog> open(chooser);
    new CloseWithHost(parent != nullptr ? parent->window() : nullptr, chooser);
    const bool accepted = chooser->exec() == QDialog::Accepted;
    if (!open) return {};  // its parent went while it was open
    // selectedFiles() can name something even after a cancel, so the result code decides.
    const QStringList chosen = accepted ? chooser->selectedFiles() : QStringList();
    delete chooser;
    return chosen;
}

}  // namespace

QString chooseExistingFolder(QWidget* parent, const QString& caption, const QString& start) {
    auto* chooser = new QFileDialog(parent, caption, start);
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly);
    // value(0) yields an empty string for an empty list.
    return runChooser(parent, chooser).value(0);
}

QStringList chooseFilesToOpen(QWidget* parent, const QString& caption, const QString& filter, bool several) {
    auto* chooser = new QFileDialog(parent, caption, QString(), filter);
    chooser->setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    chooser->setAcceptMode(QFileDialog::AcceptOpen);
    return runChooser(parent, chooser);
}

}  // namespace ui_kit
