/*
 * Ties a ControlImpl to its widget through a map from widget to impl, so that Of and Nearest can
 * find the control behind a Qt widget. The entry goes when either side is destroyed.
 */
#include "platform/window/internal/control_impl.h"

#include <unordered_map>

namespace vistamorph::window {
namespace {

// Never freed, so widgets destroyed late in the exit can still be erased from it.
std::unordered_map<const QWidget*, ControlImpl*>& Registry() {
  static auto* registry = new std::unordered_map<const QWidget*, ControlImpl*>;
  return *registry;
}

}  // namespace

ControlImpl::ControlImpl(WindowControl* owner, QWidget* widget)
    : owner_(owner), widget_(widget) {
  Registry()[widget] = this;
  // Every control hears every mouse move, and keeps its mouse input to itself.
  widget->setMouseTracking(true);
  if (!widget->isWindow()) widget->setAttribute(Qt::WA_NoMousePropagation);
  // The pointer serves only as a key here; the widget is already being destroyed.
  QObject::connect(widget, &QObject::destroyed, this,
                   [widget] { Registry().erase(widget); });
}

ControlImpl::~ControlImpl() {
  // Filter and connection come off before the delete, so the dying widget's events reach no
  // control.
  if (widget_) {
    Registry().erase(widget_.data());
    if (filter_) widget_->removeEventFilter(filter_.get());
    QObject::disconnect(widget_.data(), nullptr, this, nullptr);
    delete widget_.data();
  }
}

void ControlImpl::SetEventFilter(std::unique_ptr<QObject> filter) {
  if (filter_ && widget_) widget_->removeEventFilter(filter_.get());
  filter_ = std::move(filter);
  if (filter_ && widget_) widget_->installEventFilter(filter_.get());
}

ControlImpl* ControlImpl::Of(const QWidget* widget) {
  auto it = Registry().find(widget);
  return it == Registry().end() ? nullptr : it->second;
}

ControlImpl* ControlImpl::Nearest(const QWidget* widget) {
  for (; widget != nullptr; widget = widget->parentWidget()) {
    if (ControlImpl* impl = Of(widget)) return impl;
  }
  return nullptr;
}

}  // namespace vistamorph::window
