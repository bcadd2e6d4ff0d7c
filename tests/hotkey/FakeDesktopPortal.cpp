// A stand-in for a desktop's portal on a private bus: org.freedesktop.portal.GlobalShortcuts
// and org.freedesktop.portal.Screenshot (a 64 x 48 picture of one colour, in a file of its
// own), with a test interface com.plovik.test.FakePortal: Press(s id) sends Activated for a
// bound shortcut, Refuse(b) makes binding and screenshots answer "cancelled" (2: ended
// otherwise, for screenshots), Bound() lists "id=trigger" lines, Shots() the files handed
// out.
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

#include <cstdio>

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
      }
      return true;
    }
    if (message.interface() != "org.freedesktop.portal.GlobalShortcuts" &&
        message.interface() != "org.freedesktop.portal.Screenshot")
      return false;
    const auto options = qdbus_cast<QVariantMap>(args.value(args.size() - 1));
    const QString sender = message.service().mid(1).replace('.', '_');
    const QString request = portalPath + "/request/" + sender + "/" + options.value("handle_token").toString();
    uint code = 0;
    QVariantMap results;
    if (member == "CreateSession") {
      session_ = portalPath + "/session/" + sender + "/" + options.value("session_handle_token").toString();
      results.insert("session_handle", session_);
    } else if (member == "BindShortcuts") {
      const auto wanted = qdbus_cast<QList<Shortcut>>(args.value(1));
      if (refuse_ || args.value(0).value<QDBusObjectPath>().path() != session_) {
        code = 1;
      } else {
        bound_ = wanted;
        results.insert("shortcuts", QVariant::fromValue(wanted));
      }
    } else if (member == "Screenshot") {
      if (refuse_) {
        code = 2;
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
};

} // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  qDBusRegisterMetaType<Shortcut>();
  qDBusRegisterMetaType<QList<Shortcut>>();
  FakePortal portal;
  auto bus = QDBusConnection::sessionBus();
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
