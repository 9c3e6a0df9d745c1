// The settings store: defaults, round trips, the numeric reading of stored texts, "Com n".

#include "core/library/FlightLibrary.h"
#include "core/serial/ComPorts.h"
#include "core/settings/Settings.h"
#include "support/TestSupport.h"

#include <QSerialPortInfo>
#include <QSettings>
#include <QtTest>

using namespace korvel;

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void numbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("plain") << "3" << 3;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("not a number") << "abc" << 0;
        QTest::newRow("leading blanks") << "  5" << 5;
        QTest::newRow("trailing text") << "2 baud" << 2;
        QTest::newRow("fraction rounds") << "1.6" << 2;
        QTest::newRow("half to even, down") << "2.5" << 2;
        QTest::newRow("half to even, up") << "3.5" << 4;
        QTest::newRow("negative") << "-1" << -1;
        QTest::newRow("exponent") << "1e1" << 10;
        QTest::newRow("dangling exponent") << "7e" << 7;
        // Beyond the integer range a number names no port or speed, and port = value + 1 still holds.
        QTest::newRow("huge") << "99999999999" << 2147483646;
        QTest::newRow("hugely negative") << "-99999999999" << -2147483646;
        QTest::newRow("past double") << "1e999" << 2147483646;
        QTest::newRow("a list's first") << "2, 3" << 2;
    }

    void numbers()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QCOMPARE(SettingNumber(text), expected);
    }

    // The typed accessors keep the program's own keys, so a store written by an earlier version
    // reads the same.
    void storeRoundTrip()
    {
        test::IsolatedSettings isolated;
        const QString app = AppTitle();
        QCOMPARE(CommPortChoice(), 0);
        QCOMPARE(CommPort(), 1);
        QCOMPARE(CommSpeedChoice(), 0.0);
        QCOMPARE(Editor(), QStringLiteral("notepad.exe"));
        QCOMPARE(LastFlashProgram(), QStringLiteral("*.S19"));
        QCOMPARE(RegisteredPort(2), QString());

        SetCommPortChoice(5);
        SetCommSpeedChoice(2);
        SetEditor(QStringLiteral("/usr/bin/gedit"));
        SetLastFlashProgram(QStringLiteral("/home/pilot/fw/ostrel v2.s19"));
        SetRegisteredPort(2, QStringLiteral("/dev/pts/7"));
        QCOMPARE(CommPort(), 6);
        QCOMPARE(GetSetting(app, "Configuration", "COMMPORT", 0), QStringLiteral("5"));
        QCOMPARE(GetSetting(app, "Configuration", "COMMSPEED", 0), QStringLiteral("2"));
        QCOMPARE(GetSetting(app, "Configuration", "Editor", 0), QStringLiteral("/usr/bin/gedit"));
        QCOMPARE(GetSetting(app, "LastSettings", "LastFlashSProg", 0), QStringLiteral("/home/pilot/fw/ostrel v2.s19"));
        QCOMPARE(GetSetting(app, "Ports", "COM2", 0), QStringLiteral("/dev/pts/7"));
        ForgetRegisteredPort(2);
        QCOMPARE(RegisteredPort(2), QString());
        // Sections are separate: the same key elsewhere is still missing.
        QCOMPARE(GetSetting(app, "LastSettings", "COMMPORT", 0), QStringLiteral("0"));

        // The store is a file under the temporary folder, so it survives a new QSettings.
        QVERIFY(!QDir(isolated.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

        // Hand-edited values come back as the text they were, whatever the store's format read them as.
        {
            QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Korvel"), app);
            store.setValue("Configuration/COMMSPEED", QStringList{"2.5", "3"});
            store.setValue("Configuration/COMMPORT", QVariant(qlonglong(99999999999)));
        }
        QCOMPARE(GetSetting(app, "Configuration", "COMMSPEED", 0), QStringLiteral("2.5, 3"));
        QCOMPARE(CommSpeedChoice(), 2.5);
        QVERIFY(CommPort() > 6);
    }

    // The library window's own keys beside the location.
    void libraryWindowKeys()
    {
        test::IsolatedSettings isolated;
        QCOMPARE(LibraryDialogFolder(), QString());
        QCOMPARE(LastImportAircraft(), QString());
        SetLibraryDialogFolder(QStringLiteral("/home/pilot/logs"));
        SetLastImportAircraft(QStringLiteral("N123AB"));
        QCOMPARE(GetSetting(AppTitle(), "Library", "Dialog Folder", 0), QStringLiteral("/home/pilot/logs"));
        QCOMPARE(GetSetting(AppTitle(), "Library", "Last Aircraft", 0), QStringLiteral("N123AB"));
    }

    // The library's location is kept without a server's password, in the store's file too.
    void libraryLocation()
    {
        test::IsolatedSettings isolated;
        QCOMPARE(LibraryLocation(), FlightLibrary::DefaultFolder());
        SetLibraryLocation(QStringLiteral("postgresql://anna:Hidden-Word-7@fleet.example:5433/flights?password="
                                          "Other-Word-8&sslmode=verify-full"));
        QCOMPARE(LibraryLocation(), QStringLiteral("postgresql://anna@fleet.example:5433/flights?sslmode=verify-full"));
        QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Korvel"), AppTitle());
        QFile file(store.fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("fleet.example") && !text.contains("Hidden-Word") && !text.contains("Other-Word"));
        SetLibraryLocation(QStringLiteral("/srv/flights"));
        QCOMPARE(LibraryLocation(), QStringLiteral("/srv/flights"));
    }

    void comPorts()
    {
        test::IsolatedSettings isolated;
#ifdef Q_OS_WIN
        QCOMPARE(ResolveComPort(3), QStringLiteral("COM3"));
#else
        const QString listed = ResolveComPort(2);
        QVERIFY(listed.startsWith(QStringLiteral("/dev/")));
        if (QSerialPortInfo::availablePorts().size() < 2)
            QCOMPARE(listed, QStringLiteral("/dev/ttyS1"));
        SaveSetting(AppTitle(), "Ports", "COM2", "/dev/pts/7");
        QCOMPARE(ResolveComPort(2), QStringLiteral("/dev/pts/7"));
        // Far past every port the system lists, "Com n" is the n-th built-in port.
        QCOMPARE(ResolveComPort(40), QStringLiteral("/dev/ttyS39"));
        DeleteSetting(AppTitle(), "Ports", "COM2");
        // Without the entry the system's list answers again, as before.
        QCOMPARE(ResolveComPort(2), listed);
#endif
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
