#pragma once

// The base of every page the home window shows in its content area. The
// page's content type tells the home window which page is current; the
// home window closes the page it replaces and shows the new one, which
// slides up into place when it replaces another page.
//
// Threading: GUI thread only.

#include <QWidget>

namespace client_ui::home {

enum ContentType : int {
    kGuestDefaultContent = 0,
    kDeviceContent = 1,
    kAllDeviceContent = 2,
    kRemoteAssistContent = 3,
    kSettingsContent = 6,
    kFavoriteDeviceContent = 8,
};

class ContentBaseView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSlideMs = 100;
    static constexpr int kSlideOffset = 100;

    ContentBaseView(int contentType, QWidget* parent);

    int contentType() const { return contentType_; }
    virtual void closeContent();
    virtual void showContent(bool animated);
    virtual void onLoginTypeChanged() {}

private:
    const int contentType_;
};

}  // namespace client_ui::home
