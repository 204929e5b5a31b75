#pragma once

// The device tool records as Qt meta types, so they travel in signals and
// QVariants of the device page and the more-tools panel.

#include <QMetaType>

#include "client_core/homepage/device_detail/presenter/device_detail_view.h"

Q_DECLARE_METATYPE(client_core::device_detail::DeviceDetailToolType)
Q_DECLARE_METATYPE(client_core::device_detail::DeviceDetailToolOrder)
