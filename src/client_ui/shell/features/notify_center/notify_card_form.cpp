#include "client_ui/shell/features/notify_center/notify_card_form.h"

#include "client_ui/shell/features/notify_center/notify_bottom_widget.h"
#include "client_ui/shell/features/notify_center/notify_middle_widget.h"
#include "client_ui/shell/features/notify_center/notify_title_widget.h"

#include <QVBoxLayout>

namespace client_ui::notify_center {

NotifyCardForm buildNotifyCardForm(QWidget* box, const char* className, const char* windowTitle) {
    if (box->objectName().isEmpty()) box->setObjectName(QString::fromLatin1(className));
    box->resize(364, 162);
    NotifyCardForm form;
    form.title = new NotifyTitleWidget(box);
    form.title->setObjectName(QStringLiteral("titleWidget"));
    form.middle = new NotifyMiddleWidget(box);
    form.middle->setObjectName(QStringLiteral("middleWidget"));
    form.bottom = new NotifyBottomWidget(box);
    form.bottom->setObjectName(QStringLiteral("bottomWidget"));
    form.bottom->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    form.bottom->setMinimumHeight(20);
    form.bottom->setMaximumHeight(65);
    form.layout = new QVBoxLayout(box);
    form.layout->setObjectName(QStringLiteral("verticalLayout"));
    form.layout->setSpacing(0);
    form.layout->setContentsMargins(0, 0, 0, 0);
    form.layout->addWidget(form.title);
    form.layout->addWidget(form.middle);
    form.layout->addWidget(form.bottom);
    box->setWindowTitle(QString::fromLatin1(windowTitle));
    return form;
}

}  // namespace client_ui::notify_center
