#pragma once
// A real PostgreSQL server for the tests that need one, started in a temporary folder of its own
// (its data, a private socket folder, a free port on 127.0.0.1) and stopped when the object goes,
// whatever the test's end. Run as root, the server runs as the postgres user, as Debian's own.
//
// It holds the roles an administrator would make: korvel_reader and korvel_writer (no sign-in of
// their own), the owner "keeper" that runs init, the writer "pilot" and the reader "student", each
// signing in with a password over TCP.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace korvel::test {

class PgServer {
public:
    PgServer();
    ~PgServer();
    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;

    // Whether it runs; otherwise why not (the caller fails with it).
    bool running() const { return m_running; }
    QString error() const { return m_error; }
    int port() const { return m_port; }

    // A new empty database owned by "keeper".
    bool createDatabase(const QString &name);
    // postgresql://USER:PASSWORD@127.0.0.1:PORT/DB (the password left out when empty).
    QString uri(const QString &database, const QString &user = QStringLiteral("keeper"),
                const QString &password = QString()) const;
    static QString PasswordOf(const QString &user);
    // Runs SQL as the superuser over the private socket; its output, or a null string on failure.
    QString sql(const QString &database, const QString &statements);

    // Stops it at once (the clients' connections broken), and starts it again on the same port.
    bool stop();
    bool start();
    // Stops every process of the server where it stands (SIGSTOP), as a server that hangs or a
    // pulled cable looks to its clients: connections stay open and nothing answers; and lets them
    // go on again. The server goes on before it is stopped at the end.
    bool freeze();
    bool thaw();

private:
    bool run(const QString &program, const QStringList &args, QString *out = nullptr, int timeoutMs = 30000);

    QTemporaryDir m_dir;
    QString m_bin;
    int m_port = 0;
    bool m_running = false;
    QString m_error;
    QList<qint64> m_frozen; // the processes stopped
};

} // namespace korvel::test
