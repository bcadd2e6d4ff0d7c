// A stand-in for a desktop's org.freedesktop.portal.GlobalShortcuts on a private bus, with
// a test interface com.plovik.test.FakePortal: Press(s id) sends Activated for a bound
// shortcut, Refuse(b) makes binding answer "cancelled", Bound() lists "id=trigger" lines.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>

#include <cstdio>

namespace {

// One entry of the portal's shortcut array: an id and a property map, sent over D-Bus as a struct
// of a string and a string-to-variant map.
struct Shortcut {
  QString id;
  QVariantMap properties;
};

// Writes the id and then the map inside one D-Bus structure; the reader below must take the fields
// in this same order.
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

// Lets a QVariant hold a Shortcut, which QVariant::fromValue(wanted) and qdbus_cast both need;
// main still has to register the D-Bus marshalling.
Q_DECLARE_METATYPE(Shortcut)

namespace {

// The object is registered here with SubPath, so calls on the session and request paths built
// below also reach handleMessage.
const QString portalPath = "/org/freedesktop/portal/desktop";

// One object answers every path under portalPath; session_, bound_ and refuse_ carry state from
// one call to the next.
class FakePortal : public QDBusVirtualObject {
public:
  QString introspect(const QString&) const override { return {}; }

  // Returns false for any message it does not answer and true once it has sent a reply.
  // Properties.Get reports version 1, but only for the GlobalShortcuts interface.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QString member = message.member();
    const auto args = message.arguments();
    auto bus = connection;
    if (message.interface() == "org.freedesktop.DBus.Properties" && member == "Get") {
      if (args.value(0).toString() != "org.freedesktop.portal.GlobalShortcuts") return false;
      // Properties.Get answers with a variant, so the version goes out wrapped in a QDBusVariant.
      bus.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
      return true;
    }
    if (message.interface() == "org.freedesktop.portal.Session" && member == "Close") {
      // The comma runs both clears only when the path matches the current session, and the caller
      // gets a reply either way.
      if (message.path() == session_) session_.clear(), bound_.clear();
      bus.send(message.createReply());
      return true;
    }
    if (message.interface() == "com.plovik.test.FakePortal") {
      if (member == "Press") {
        auto signal = QDBusMessage::createSignal(portalPath, "org.freedesktop.portal.GlobalShortcuts", "Activated");
        // Activated carries the current session path, the id exactly as given, a timestamp of 0
        // and empty options.
        signal << QVariant::fromValue(QDBusObjectPath(session_)) << args.value(0).toString() << qulonglong(0)
               << QVariantMap();
        bus.send(signal);
        bus.send(message.createReply());
      } else if (member == "Refuse") {
        // The flag stays set for every later BindShortcuts until Refuse is called again.
        refuse_ = args.value(0).toBool();
        bus.send(message.createReply());
      } else if (member == "Bound") {
        QString text;
        // One "id=preferred_trigger" line per bound shortcut; the reply is an empty string when
        // nothing is bound.
        for (const auto& s : bound_) text += s.id + "=" + s.properties.value("preferred_trigger").toString() + "\n";
        bus.send(message.createReply(text));
      }
      return true;
    }
    if (message.interface() != "org.freedesktop.portal.GlobalShortcuts") return false;
    // Both handled methods take the options map as their last argument; it arrives as a
    // QDBusArgument, so it needs qdbus_cast.
    const auto options = qdbus_cast<QVariantMap>(args.value(args.size() - 1));
    // Turns the caller's unique name into a path element: ":1.42" loses its colon and becomes
    // "1_42", which gives ".../request/1_42/<handle_token>".
    const QString sender = message.service().mid(1).replace('.', '_');
    const QString request = portalPath + "/request/" + sender + "/" + options.value("handle_token").toString();
    uint code = 0;
    QVariantMap results;
    if (member == "CreateSession") {
      // A new session replaces the old path but leaves bound_ untouched.
      session_ = portalPath + "/session/" + sender + "/" + options.value("session_handle_token").toString();
      results.insert("session_handle", session_);
    } else if (member == "BindShortcuts") {
      const auto wanted = qdbus_cast<QList<Shortcut>>(args.value(1));
      // Answers with code 1 when refusing or when the session argument is not the current session;
      // bound_ then keeps its earlier list.
      if (refuse_ || args.value(0).value<QDBusObjectPath>().path() != session_) {
        code = 1;
      } else {
        // The new list replaces every earlier binding and is echoed back as the "shortcuts"
        // result.
        bound_ = wanted;
        results.insert("shortcuts", QVariant::fromValue(wanted));
      }
    } else {
      return false;
    }
    // The request handle goes out before Response, so the caller already has the path when the
    // signal on that path arrives.
    bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
    auto response = QDBusMessage::createSignal(request, "org.freedesktop.portal.Request", "Response");
    // The Response body is the code (0 for success) followed by the results map.
    response << code << results;
    bus.send(response);
    return true;
  }

private:
  QString session_;
  QList<Shortcut> bound_;
  bool refuse_ = false;
};

} // namespace

// Registers the marshalling before any message can need it, and the object before claiming the
// name, so a client that sees the name already finds the object; it exits with 1 if either step
// fails.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  qDBusRegisterMetaType<Shortcut>();
  qDBusRegisterMetaType<QList<Shortcut>>();
  FakePortal portal;
  auto bus = QDBusConnection::sessionBus();
  if (!bus.registerVirtualObject(portalPath, &portal, QDBusConnection::SubPath) ||
      !bus.registerService("org.freedesktop.portal.Desktop")) {
    std::fprintf(stderr, "fake portal: cannot take the portal's name\n");
    return 1;
  }
  return app.exec();
}
