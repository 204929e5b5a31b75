#pragma once

// Carries the home frame's file-transfer requests (open a device's window,
// close them all) to a window manager on the GUI thread. The home frame
// model raises them on any thread; each is posted to the GUI thread and
// dropped once this object is gone.
//
// Threading: created, attached and destroyed on the GUI thread.

#include <memory>

#include "client_core/homepage/homeframe/model/home_frame_requests.h"
#include "utils/thread_runtime/weak_callback.h"

namespace client_core::homeframe {
class HomeFrameModel;
}

namespace client_ui::file_transfer {

class HomeFileTransferWindowManager;

class HomeFileTransferRequests : public utils::thread_runtime::WeakCallbackOwner {
public:
    // The manager must outlive this object.
    HomeFileTransferRequests(std::shared_ptr<client_core::homeframe::HomeFrameModel> homeFrame,
                             HomeFileTransferWindowManager* manager);
    ~HomeFileTransferRequests();
    HomeFileTransferRequests(const HomeFileTransferRequests&) = delete;
    HomeFileTransferRequests& operator=(const HomeFileTransferRequests&) = delete;

private:
    void onOpenRequested(const client_core::homeframe::HomeFrameFileTransferOpenRequest& request);
    void onCloseAllRequested();
    void link(bool connect);

    std::shared_ptr<client_core::homeframe::HomeFrameModel> homeFrame_;
    HomeFileTransferWindowManager* manager_;
};

}  // namespace client_ui::file_transfer
