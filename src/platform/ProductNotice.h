#pragma once

#include <QString>

#include <optional>

namespace ProductNotice {

// The product's display name, shown by the About panel and the user guide.
inline const QString productName = QStringLiteral("Tarnwell™ Ovira");

// The copyright text of an application bundle; this build has none, so its
// users show nothing in its place.
inline std::optional<QString> copyright()
{
    return std::nullopt;
}

} // namespace ProductNotice
