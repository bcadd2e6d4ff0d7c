// A stand-in for a desktop's portal on a private bus: org.freedesktop.portal.GlobalShortcuts
// and org.freedesktop.portal.Screenshot (a 64 x 48 picture of one colour, in a file of its
// own), with a test interface com.plovik.test.FakePortal: Press(s id) sends Activated for a
// bound shortcut, Refuse(b) makes binding and screenshots answer "cancelled" (2: ended
// otherwise, for screenshots), Bound() lists "id=trigger" lines, Shots() the files handed
// out. Backend(s) plays the global-shortcuts backend behind the front end: "bind" (binds in
// BindShortcuts), "kde-5.27" (binds what CreateSession carries; BindShortcuts returns what
// the session holds and opens the shortcut settings, counted by SettingsOpened()),
// "missing" (listed but not served), "failing" (answers 2). ScreenshotAnswer(i) makes
// screenshots answer that code, or never when it is negative. Started with --kwin, it also
// serves KWin's org.kde.KWin.ScreenShot2 CaptureArea: raw pixels coloured by their place in
// the layout (red = x, green = y, blue 77) down the caller's pipe; KWinAuthorised(b) turns
// callers away as KWin does, KWinOptions() tells the last call's options.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDir>
#include <QImage>
#include <QUrl>

#include <QDBusUnixFileDescriptor>

#include <unistd.h>

#include <cstdio>
#include <thread>

namespace {

struct Shortcut {
  QString id;
  QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& out, const Shortcut& s) {
  out.beginStructure();
  out << s.id << s.properties;
  out.endStructure();
  return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, Shortcut& s) {
  in.beginStructure();
  in >> s.id >> s.properties;
  in.endStructure();
  return in;
}

} // namespace

Q_DECLARE_METATYPE(Shortcut)

namespace {

const QString portalPath = "/org/freedesktop/portal/desktop";

class FakeKWin : public QDBusVirtualObject {
public:
  bool authorised = true;
  QString options;

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != "org.kde.KWin.ScreenShot2" || message.member() != "CaptureArea") return false;
    auto bus = connection;
    if (!authorised) {
      bus.send(message.createErrorReply("org.kde.KWin.ScreenShot2.Error.NoAuthorized",
                                        "The process is not authorized to take a screenshot"));
      return true;
    }
    const auto args = message.arguments();
    const int x = args.value(0).toInt(), y = args.value(1).toInt();
    const int w = int(args.value(2).toUInt()), h = int(args.value(3).toUInt());
    const auto given = qdbus_cast<QVariantMap>(args.value(4));
    options.clear();
    for (auto it = given.begin(); it != given.end(); ++it)
      options += it.key() + "=" + (it.value().toBool() ? "true" : "false") + " ";
    QImage picture(w, h, QImage::Format_RGB32);
    for (int row = 0; row < h; ++row)
      for (int column = 0; column < w; ++column) picture.setPixel(column, row, qRgb(x + column, y + row, 77));
    const int fd = ::dup(args.value(5).value<QDBusUnixFileDescriptor>().fileDescriptor());
    bus.send(message.createReply(QVariantMap{{"type", "raw"},
                                             {"format", uint(picture.format())},
                                             {"width", uint(w)},
                                             {"height", uint(h)},
                                             {"stride", uint(picture.bytesPerLine())}}));
    // As KWin does: the pixels follow the answer, from another thread.
    std::thread([fd, picture] {
      const char* data = reinterpret_cast<const char*>(picture.constBits());
      for (qsizetype left = picture.sizeInBytes(); left > 0;) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n <= 0) break;
        data += n, left -= n;
      }
      ::close(fd);
    }).detach();
    return true;
  }
};

FakeKWin* kwin = nullptr;

class FakePortal : public QDBusVirtualObject {
public:
  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QString member = message.member();
    const auto args = message.arguments();
    auto bus = connection;
    if (message.interface() == "org.freedesktop.DBus.Properties" && member == "Get") {
      if (args.value(0).toString() != "org.freedesktop.portal.GlobalShortcuts") return false;
      bus.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
      return true;
    }
    if (message.interface() == "org.freedesktop.portal.Session" && member == "Close") {
      if (message.path() == session_) session_.clear(), bound_.clear();
      bus.send(message.createReply());
      return true;
    }
    if (message.interface() == "com.plovik.test.FakePortal") {
      if (member == "Press") {
        auto signal = QDBusMessage::createSignal(portalPath, "org.freedesktop.portal.GlobalShortcuts", "Activated");
        signal << QVariant::fromValue(QDBusObjectPath(session_)) << args.value(0).toString() << qulonglong(0)
               << QVariantMap();
        bus.send(signal);
        bus.send(message.createReply());
      } else if (member == "Refuse") {
        refuse_ = args.value(0).toBool();
        bus.send(message.createReply());
      } else if (member == "Bound") {
        QString text;
        for (const auto& s : bound_) text += s.id + "=" + s.properties.value("preferred_trigger").toString() + "\n";
        bus.send(message.createReply(text));
      } else if (member == "Shots") {
        bus.send(message.createReply(shots_));
      } else if (member == "Backend") {
        backend_ = args.value(0).toString();
        bus.send(message.createReply());
      } else if (member == "ScreenshotAnswer") {
        screenshotAnswer_ = args.value(0).toInt();
        bus.send(message.createReply());
      } else if (member == "KWinAuthorised") {
        if (kwin) kwin->authorised = args.value(0).toBool();
        bus.send(message.createReply());
      } else if (member == "KWinOptions") {
        bus.send(message.createReply(kwin ? kwin->options : QString()));
      } else if (member == "SettingsOpened") {
        bus.send(message.createReply(settingsOpened_));
      }
      return true;
    }
    if (message.interface() != "org.freedesktop.portal.GlobalShortcuts" &&
        message.interface() != "org.freedesktop.portal.Screenshot")
      return false;
    if (message.interface() == "org.freedesktop.portal.GlobalShortcuts" && backend_ == "missing") {
      bus.send(message.createErrorReply("org.freedesktop.DBus.Error.UnknownMethod",
                                        "No such interface “org.freedesktop.impl.portal.GlobalShortcuts”"));
      return true;
    }
    const auto options = qdbus_cast<QVariantMap>(args.value(args.size() - 1));
    const QString sender = message.service().mid(1).replace('.', '_');
    const QString request = portalPath + "/request/" + sender + "/" + options.value("handle_token").toString();
    uint code = 0;
    QVariantMap results;
    if (message.interface() == "org.freedesktop.portal.GlobalShortcuts" && backend_ == "failing") {
      code = 2;
    } else if (member == "CreateSession") {
      session_ = portalPath + "/session/" + sender + "/" + options.value("session_handle_token").toString();
      results.insert("session_handle", session_);
      if (backend_ == "kde-5.27") bound_ = qdbus_cast<QList<Shortcut>>(options.value("shortcuts"));
    } else if (member == "ListShortcuts") {
      if (args.value(0).value<QDBusObjectPath>().path() != session_)
        code = 2;
      else
        results.insert("shortcuts", QVariant::fromValue(bound_));
    } else if (member == "BindShortcuts") {
      const auto wanted = qdbus_cast<QList<Shortcut>>(args.value(1));
      if (refuse_ || args.value(0).value<QDBusObjectPath>().path() != session_) {
        code = 1;
      } else {
        if (backend_ == "kde-5.27")
          ++settingsOpened_;
        else
          bound_ = wanted;
        results.insert("shortcuts", QVariant::fromValue(bound_));
      }
    } else if (member == "Screenshot") {
      if (screenshotAnswer_ < 0) { // a permission dialog nobody answers
        bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        return true;
      }
      if (refuse_ || screenshotAnswer_ > 0) {
        code = refuse_ ? 2 : uint(screenshotAnswer_);
      } else {
        const QString file = QDir::temp().filePath("fake-portal-" + QString::number(shots_.size() + 1) + ".png");
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(QColor(200, 40, 10));
        picture.save(file);
        shots_.append(file);
        results.insert("uri", QUrl::fromLocalFile(file).toString());
      }
    } else {
      return false;
    }
    bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
    auto response = QDBusMessage::createSignal(request, "org.freedesktop.portal.Request", "Response");
    response << code << results;
    bus.send(response);
    return true;
  }

private:
  QString session_;
  QList<Shortcut> bound_;
  bool refuse_ = false;
  QStringList shots_;
  QString backend_ = "bind";
  int settingsOpened_ = 0;
  int screenshotAnswer_ = 0;
};

} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  qDBusRegisterMetaType<Shortcut>();
  qDBusRegisterMetaType<QList<Shortcut>>();
  FakePortal portal;
  auto bus = QDBusConnection::sessionBus();
  // KWin's name first: tests wait for the portal's name alone.
  FakeKWin fakeKWin;
  if (app.arguments().contains("--kwin")) {
    kwin = &fakeKWin;
    if (!bus.registerVirtualObject("/org/kde/KWin/ScreenShot2", kwin) ||
        !bus.registerService("org.kde.KWin.ScreenShot2")) {
      std::fprintf(stderr, "fake portal: cannot take KWin's name\n");
      return 1;
    }
  }
  // The permission store's name too, so that no real one is started on this bus: it has
  // no objects, and a lookup finds no answer.
  if (!bus.registerVirtualObject(portalPath, &portal, QDBusConnection::SubPath) ||
      !bus.registerService("org.freedesktop.impl.portal.PermissionStore") ||
      !bus.registerService("org.freedesktop.portal.Desktop")) {
    std::fprintf(stderr, "fake portal: cannot take the portal's name\n");
    return 1;
  }
  return app.exec();
}
