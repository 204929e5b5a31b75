#pragma once

// The content of the about box: the product logo, the short version, and
// links to the web site, the legal texts and the third-party notices file
// installed beside the program. The help menu shows it in the kit's modal
// box frame, which owns it and closes it.
//
// Threading: GUI thread only.

#include <QString>

#include "client_ui/uikit/widgets/windows/global_message_frame.h"
#include "client_ui/uikit/widgets/windows/modal_box_frame.h"

class QPushButton;
class QLabel;

namespace client_ui::about {

// The first three dot-separated parts of a version ("4.50.0.7156" gives
// "4.50.0"); a shorter version stays whole.
QString shortVersion(const QString& version);

class AboutView : public ui_kit::ModalContentBase {
    Q_OBJECT

public:
    explicit AboutView(QWidget* parent = nullptr);

    QLabel* versionLabel() const { return versionLabel_; }
    // In display order: web site, terms, privacy, children's privacy,
    // third-party sharing list, third-party notices.
    const QList<QPushButton*>& links() const { return links_; }

private:
    QPushButton* addLink(const QString& text);

    QLabel* versionLabel_ = nullptr;
    QList<QPushButton*> links_;
};

}  // namespace client_ui::about
