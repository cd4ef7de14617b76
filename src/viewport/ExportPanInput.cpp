#include "viewport/ExportPanInput.h"

#include "viewport/PaneNavigation.h"

ExportPanInput::Outcome ExportPanInput::handle(const Event &event, const Setting &setting)
{
    if (!setting.sameWindow || !setting.activeWindow || setting.modalUp)
        return {};
    switch (event.kind) {
    case Kind::leftPress:
        // The click still reaches the pane.
        return {false, event.inside && setting.textFieldFocused};
    case Kind::wheel: {
        if (!event.inside)
            return {};
        // Known limit: X11 and libinput often report a natural-scrolling
        // device as not inverted, so with Natural Scroll off a wheel the
        // system inverts stays inverted there.
        const bool precise = event.pixelDelta != 0;
        const double delta = precise ? event.pixelDelta : event.angleDelta / 120;
        if (const auto v = PaneNavigation::wheelSlices(delta, precise, event.inverted, setting.natural))
            if (scroll)
                scroll(*v);
        return {true, false};
    }
    case Kind::middlePress:
        if (!event.inside)
            return {};
        previous_ = event.position;
        return {true, false};
    case Kind::middleMove: {
        if (!previous_)
            return {};
        const QPointF delta = event.position - *previous_;
        previous_ = event.position;
        if (pan)
            pan(delta.x(), delta.y());
        return {true, false};
    }
    case Kind::middleRelease:
        if (!previous_)
            return {};
        previous_.reset();
        return {true, false};
    case Kind::other:
        break;
    }
    return {};
}
