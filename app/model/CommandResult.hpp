#pragma once
#include "app/model/AppModel.hpp"

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <type_traits>
#include <utility>

namespace ombrino {

// How a command ended, as its caller (the panel, D-Bus, the command line) is told:
// done; refused, when one of its kind already runs; failed, when nothing was done or
// what was done did not reach its end. status is the line the model shows for it, or
// what the caller is told when the command wrote none.
struct CommandResult {
  enum class Kind { done, refused, failed };
  Kind kind = Kind::failed;
  QString status;

  static CommandResult done(QString status) { return {Kind::done, std::move(status)}; }
  static CommandResult refused(QString status) { return {Kind::refused, std::move(status)}; }
  static CommandResult failed(QString status) { return {Kind::failed, std::move(status)}; }
  bool isDone() const { return kind == Kind::done; }
};

// Thrown out of a command whose model went away while it waited: nothing after the wait
// may touch the model, and the controllers' edge answers for the command.
struct ModelGone {};

// The model's status line set to the result's, which is handed back.
inline CommandResult said(AppModel& model, CommandResult result) {
  model.setStatus(result.status);
  return result;
}

// Awaits a task for a controller, then throws ModelGone when the model it works on went
// away meanwhile, so a command never checks by hand after each wait.
class ModelLife {
public:
  explicit ModelLife(AppModel& model) : model_(&model) {}

  template <class T>
  QCoro::Task<T> operator()(QCoro::Task<T> task) const {
    const QPointer<AppModel> model = model_;
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      if (!model) throw ModelGone{};
    } else {
      T value = co_await std::move(task);
      if (!model) throw ModelGone{};
      co_return value;
    }
  }

  bool stillThere() const { return !model_.isNull(); }

private:
  QPointer<AppModel> model_;
};

// Holds one of the model's busy flags (capturing, sending) for its scope, however the
// scope ends, so no failure can leave the flag set and every later command refused.
class BusyFlag {
public:
  BusyFlag(AppModel& model, void (AppModel::*set)(bool)) : model_(&model), set_(set) { (model.*set_)(true); }
  ~BusyFlag() {
    if (model_) (model_.data()->*set_)(false);
  }
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;

private:
  QPointer<AppModel> model_;
  void (AppModel::*set_)(bool);
};

} // namespace ombrino
