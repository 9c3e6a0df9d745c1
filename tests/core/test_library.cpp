// The flight library in process: import and its outcomes, the stored figures against the summary,
// trend, export and remove, and libraries it must refuse without touching them.

#include "core/flight/Findings.h"
#include "core/flight/StartMarker.h"
#include "core/flight/FlightSummary.h"
#include "core/flight/FlightFields.h"
#include "core/library/FlightLibrary.h"
#include "core/library/CopyStore.h"
#include "core/library/LibraryImport.h"
#include "core/library/LibraryPlace.h"
#include "core/library/ServerLocation.h"
#include "core/library/Sha256.h"
#include "support/FlightPlans.h"
#include "support/FlightText.h"
#include "support/PgServer.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <array>
#include <memory>

using namespace korvel;

namespace {

// A flight of n records six seconds apart: 2400 rpm, EGTs 1300 and CHTs 350 to 375 by cylinder,
// with the changes given (record, field, value).
QByteArray Flight(int n, const QList<std::array<int, 3>> &changes, const char *marker = "FLIGHT")
{
    test::FlightText text;
    text.date = QDate(2026, 6, 1);
    text.marker = marker;
    text.withEnd = false;
    text.fields = QList<QByteArray>(28, "0");
    text.fields[1] = "2400";
    for (int c = 0; c < 6; ++c) {
        text.fields[16 + c] = QByteArray::number(1300 + 10 * c);
        text.fields[22 + c] = QByteArray::number(350 + 5 * c);
    }
    return text.make(n, [&](int k, QList<QByteArray> &f) {
        f[0] = QByteArray::number(k);
        for (const auto &change : changes)
            if (change[0] == k)
                f[change[1]] = QByteArray::number(change[2]);
    });
}

std::optional<double> TrendOf(FlightLibrary &library, const QString &measure, qint64 id)
{
    for (const TrendPoint &p : library.trend(measure))
        if (p.id == id)
            return p.value;
    return std::nullopt;
}

// The catalogue as SQLite holds it, for what the library's own calls do not show.
QVariant Raw(const QString &folder, const QString &sql)
{
    QVariant v;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw-read"));
        db.setDatabaseName(folder + QStringLiteral("/library.sqlite"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                v = q.value(0);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw-read"));
    return v;
}

} // namespace

class TestLibrary : public QObject {
    Q_OBJECT
private slots:
    void importListTrendExportRemove_data() { backends(); }
    void importListTrendExportRemove()
    {
        QTemporaryDir dir;
        test::FlightPlan late;
        late.start = QDateTime(QDate(2026, 5, 2), QTime(23, 50));
        late.anomalies = {{test::Anomaly::EgtProbeDead, 2, 1000, 1100}};
        test::FlightPlan early;
        early.start = QDateTime(QDate(2026, 4, 1), QTime(8, 0));
        early.step = 6;
        early.seed = 2;
        const QByteArray lateBytes = test::MakeFlight(late);
        for (const char *sub : {"in/a", "in/b", "in/c"})
            QDir(dir.path()).mkpath(QLatin1String(sub));
        const QString lateFile = test::WriteFile(dir, QStringLiteral("in/b/late.txt"), lateBytes);
        const QString earlyFile = test::WriteFile(dir, QStringLiteral("in/a/early.txt"), test::MakeFlight(early));
        test::WriteFile(dir, QStringLiteral("in/a/cal.txt"), "junk\r\nlocal CAL\r\n04/01/26 08:00:00,1\r\nEND\r\n");
        test::WriteFile(dir, QStringLiteral("in/c/empty.txt"), "");
        test::WriteFile(dir, QStringLiteral("in/c/words.txt"), "FLIGHT\r\nno records here\r\n");
        test::WriteFile(dir, QStringLiteral("in/c/badtime.txt"), "FLIGHT\r\n04/01/26 xx\r\n");

        const QString folder = location(dir);
        FlightLibrary library(folder);
        const QStringList files = FlightLibrary::CollectFiles({dir.filePath(QStringLiteral("in")), lateFile});
        QCOMPARE(files.size(), 7);
        QVERIFY(files[0].endsWith(QLatin1String("a/cal.txt")) && files[1] == earlyFile);
        QStringList outcomes;
        for (const QString &f : files) {
            const ImportResult r = library.importFile(f);
            outcomes << QStringLiteral("%1 %2 %3").arg(QFileInfo(f).fileName()).arg(int(r.outcome)).arg(r.id) +
                            (r.reason.isEmpty() ? QString() : QLatin1Char(' ') + r.reason);
        }
        QCOMPARE(outcomes, QStringList({QStringLiteral("cal.txt 2 0 a calibration record, not a flight"),
                                        QStringLiteral("early.txt 0 1"), QStringLiteral("late.txt 0 2"),
                                        QStringLiteral("badtime.txt 2 0 not a flight file: no time of day in "
                                                       "columns 10 to 17 of line 2"),
                                        QStringLiteral("empty.txt 2 0 empty file"),
                                        QStringLiteral("words.txt 2 0 no flight records in it"),
                                        QStringLiteral("late.txt 1 2")}));

        // Figures as the summary and the findings have them, read back without the file.
        const FlightData data = ParseFlightData(lateBytes);
        const FlightSummary summary = SummarizeFlight(data);
        QFile::remove(lateFile);
        const auto flights = library.list();
        QCOMPARE(flights.size(), size_t(2));
        QCOMPARE(library.latest()->id, 2);
        QCOMPARE(flights[0].id, 1); // earlier date first
        const LibraryFlight &f = flights[1];
        QCOMPARE(f.first, QStringLiteral("2026-05-02T23:50:00"));
        QCOMPARE(f.last, QStringLiteral("2026-05-03T01:08:00"));
        QCOMPARE(f.records, summary.records);
        QCOMPARE(*f.durationSeconds, *summary.durationSeconds);
        // The plan's EGTs stand 55 apart (offsets -30 to +25) with at most 4 of noise each: a spread of
        // 47 to 63. The dead probe's readings of 0 would make it over 1000; they count in no spread.
        QVERIFY2(*f.egtSpreadMax >= 47 && *f.egtSpreadMax <= 63, qPrintable(QString::number(*f.egtSpreadMax)));
        QCOMPARE(summary.egtSpread->value, *f.egtSpreadMax);
        QCOMPARE(f.findings, int(FindFlightFindings(data).size()));
        QCOMPARE(f.findings, 1);
        double hottest = 0;
        int cylinder = 0;
        for (int c = 0; c < 6; ++c)
            if (summary.cylinders[size_t(c)].cht->value > hottest)
                hottest = summary.cylinders[size_t(c)].cht->value, cylinder = c + 1;
        QCOMPARE(*f.chtMax, hottest);
        QCOMPARE(*f.chtCylinder, cylinder);
        QCOMPARE(f.source, QFileInfo(lateFile).absoluteFilePath());

        const auto trend = library.trend(QStringLiteral("field16.mean"));
        QCOMPARE(trend.size(), size_t(2));
        QCOMPARE(trend[1].id, 2);
        QCOMPARE(summary.fields[16].field, 16);
        QCOMPARE(*trend[1].value, summary.fields[16].mean);
        QVERIFY_THROWS_EXCEPTION(LibraryError, library.trend(QStringLiteral("field28.min")));

        // The copy is byte for byte what came in, and outlives the owner's file.
        const QString out = dir.filePath(QStringLiteral("out.txt"));
        QVERIFY(library.exportFlight(2, out));
        QCOMPARE(test::ReadAll(out), lateBytes);
        QVERIFY(!library.exportFlight(7, out));

        QVERIFY(library.remove(1));
        QVERIFY(!library.remove(1));
        QCOMPARE(library.list().size(), size_t(1));
        if (!FlightLibrary::IsServer(folder))
            QCOMPARE(QDir(folder + QStringLiteral("/flights")).entryList(QDir::Files).size(), 1);
        // Ids are never given twice.
        QCOMPARE(library.importFile(earlyFile).id, 3);

        // A capture held in memory goes in the same way.
        const ImportResult captured = library.importBytes(lateBytes, QStringLiteral("capture"));
        QCOMPARE(captured.outcome, ImportResult::Known);
    }

    // A failing probe counts in no figure of the library: a one-record EGT spike, a CHT probe
    // reading 0. The hottest cylinder on a tie is the lowest; minimum and maximum in their places.
    void figuresWithoutFailingProbes_data() { backends(); }
    void figuresWithoutFailingProbes()
    {
        QTemporaryDir dir;
        FlightLibrary library(location(dir));
        const QByteArray spiky = Flight(20, {{8, 18, 1801}, {12, 25, 0}, {13, 25, 0}, {5, 1, 2500}});
        const ImportResult r = library.importBytes(spiky, QStringLiteral("spiky"), QStringLiteral("N123AB"));
        QCOMPARE(r.outcome, ImportResult::Added);
        const LibraryFlight f = *library.flight(r.id);
        QCOMPARE(*f.egtMax, 1350.0); // not the spike of 1801 on cylinder 3
        QCOMPARE(*f.egtCylinder, 6);
        QCOMPARE(*f.egtSpreadMax, 50.0);
        QCOMPARE(*f.chtSpreadMax, 25.0); // not 375 from the probe reading 0
        QCOMPARE(f.findings, 2);
        QCOMPARE(*TrendOf(library, QStringLiteral("field18.max"), r.id), 1320.0);
        QCOMPARE(*TrendOf(library, QStringLiteral("field25.min"), r.id), 365.0);
        QCOMPARE(*TrendOf(library, QStringLiteral("field18.mean"), r.id), 1320.0);
        QCOMPARE(*TrendOf(library, QStringLiteral("field1.min"), r.id), 2400.0);
        QCOMPARE(*TrendOf(library, QStringLiteral("field1.max"), r.id), 2500.0);
        QCOMPARE(f.aircraft, std::optional<QString>(QStringLiteral("N123AB")));
        // The summary still reports every reading as recorded.
        QCOMPARE(SummarizeFlight(ParseFlightData(spiky)).cylinders[2].egt->value, 1801.0);

        const ImportResult tie = library.importBytes(Flight(10, {{4, 23, 410}, {6, 27, 410}}), QStringLiteral("tie"));
        QCOMPARE(*library.flight(tie.id)->chtCylinder, 2);
        QCOMPARE(*library.flight(tie.id)->chtMax, 410.0);
        // A spike on the last record has no record after it: a reading, not a fault.
        const ImportResult last = library.importBytes(Flight(5, {{4, 16, 1900}}), QStringLiteral("last"));
        QCOMPARE(*library.flight(last.id)->egtMax, 1900.0);
        // A capture's calibration record is no flight.
        const ImportResult cal = library.importBytes(Flight(5, {}, "CAL"), QStringLiteral("capture"));
        QCOMPARE(cal.outcome, ImportResult::Skipped);
        QCOMPARE(cal.reason, QStringLiteral("a calibration record, not a flight"));
        QCOMPARE(library.list().size(), size_t(3));
    }

    // The aircraft: given at import to the flights it adds (a flight already kept keeps its own),
    // set and cleared, counted by registration with the flights of none last.
    void aircraft_data() { backends(); }
    void aircraft()
    {
        QCOMPARE(FlightLibrary::CheckRegistration(QStringLiteral("  g-abcd ")).text, std::optional<QString>(QStringLiteral("G-ABCD")));
        for (const char *bad : {"", "   ", "N 123", "N123AB_", "ABCDEFGHIJKLMNOPQ", "Ö123"})
            QVERIFY2(!FlightLibrary::CheckRegistration(QLatin1String(bad)) &&
                         !FlightLibrary::CheckRegistration(QString::fromUtf8(bad)).reason.isEmpty(),
                     bad);
        QVERIFY(FlightLibrary::CheckRegistration(QStringLiteral("ABCDEFGHIJKLMNOP")));

        QTemporaryDir dir;
        FlightLibrary library(location(dir));
        const QString a = test::WriteFile(dir, QStringLiteral("a.txt"), Flight(4, {{0, 1, 2000}}));
        const QString b = test::WriteFile(dir, QStringLiteral("b.txt"), Flight(4, {{0, 1, 2100}}));
        const QString c = test::WriteFile(dir, QStringLiteral("c.txt"), Flight(4, {{0, 1, 2200}}));
        QVERIFY(library.importFiles({a, b}, QStringLiteral("D-EFGH"), [](const ImportResult &) { return true; }));
        QVERIFY(library.importFiles({b, c}, QStringLiteral("N123AB"), [](const ImportResult &) { return true; }));
        QCOMPARE(library.list(QStringLiteral("D-EFGH")).size(), size_t(2));
        QCOMPARE(library.list(QStringLiteral("N123AB")).size(), size_t(1));
        QCOMPARE(library.trend(QStringLiteral("field1.max"), QStringLiteral("N123AB")).size(), size_t(1));
        QCOMPARE(library.assign({1, 3, 99}, std::nullopt), 2);
        QCOMPARE(library.registrations(), QStringList{QStringLiteral("D-EFGH")});
        const auto fleet = library.aircraft();
        QCOMPARE(fleet.size(), size_t(2));
        QCOMPARE(fleet[0].aircraft, std::optional<QString>(QStringLiteral("D-EFGH")));
        QCOMPARE(fleet[0].flights, 1);
        QCOMPARE(fleet[1].aircraft, std::nullopt);
        QCOMPARE(fleet[1].flights, 2);

        // Values travel apart from the statement: quotes, question marks and other scripts are
        // kept as they are, and a filter that reads like SQL is only a name.
        // (Windows allows no question mark in a file's name, and the tests write names in its code
        // page: there the quote and the dollar stand alone.)
#ifdef Q_OS_WIN
        const QString odd = QStringLiteral("O'Neil $1.txt");
#else
        const QString odd = QString::fromUtf8("O'Neil ? Ölhahn $1.txt");
#endif
        const QString d = test::WriteFile(dir, odd, Flight(4, {{0, 1, 2300}}));
        QVERIFY(library.importFiles({d}, std::nullopt, [](const ImportResult &) { return true; }));
        const auto all = library.list();
        QVERIFY(std::any_of(all.begin(), all.end(), [&](const LibraryFlight &f) { return f.source.endsWith(odd); }));
        QCOMPARE(library.list(QStringLiteral("x' OR '1'='1")).size(), size_t(0));
        QCOMPARE(library.list(QStringLiteral("?")).size(), size_t(0));
    }

    // One import of twins and repeats: each flight once, a twin or a repeat taking its first's id
    // whether that went in in this batch or an earlier import; each flight's field figures its own.
    void batchOfTwins_data() { backends(); }
    void batchOfTwins()
    {
        QTemporaryDir dir;
        FlightLibrary library(location(dir));
        QStringList files;
        for (int i = 0; i < 4; ++i)
            files << test::WriteFile(dir, QStringLiteral("f%1.txt").arg(i), Flight(4, {{0, 1, 2500 + 100 * i}}));
        const QString twin = test::WriteFile(dir, QStringLiteral("twin.txt"), test::ReadAll(files[0]));
        const auto import = [&](const QStringList &some) {
            QStringList said;
            library.importFiles(some, [&](const ImportResult &r) {
                said << QStringLiteral("%1 %2").arg(int(r.outcome)).arg(r.id);
                return true;
            });
            return said.join(QLatin1Char(','));
        };
        QCOMPARE(import({files[0], twin, files[1], files[0], files[2]}), QStringLiteral("0 1,1 1,0 2,1 1,0 3"));
        QCOMPARE(import({files[1], files[3], twin, files[2]}), QStringLiteral("1 2,0 4,1 1,1 3"));
        for (qint64 id = 1; id <= 4; ++id)
            QCOMPARE(TrendOf(library, QStringLiteral("field1.max"), id), std::optional<double>(2400 + 100 * id));
        QCOMPARE(library.list().size(), size_t(4));
    }

    // A server's catalogue has the index its trends need once init made it; one made by an older
    // init gets it when its owner runs init again, while a writer's init only finds it there.
    void serverIndexes()
    {
        QVERIFY2(server(), qPrintable(m_server->error()));
        QTemporaryDir dir;
        const QString writer = location(dir, QStringLiteral("server"));
        const QString owner =
            m_server->uri(m_lastDatabase, QStringLiteral("keeper"), test::PgServer::PasswordOf("keeper"));
        const auto indexed = [&] {
            return m_server
                       ->sql(m_lastDatabase, QStringLiteral("SELECT COUNT(*) FROM pg_indexes WHERE indexname = "
                                                            "'flight_fields_by_field'"))
                       .trimmed() == QLatin1String("1");
        };
        QVERIFY(indexed());
        QVERIFY(!m_server->sql(m_lastDatabase, QStringLiteral("DROP INDEX flight_fields_by_field")).isNull());
        FlightLibrary(writer, FlightLibrary::Opening::Init);
        QVERIFY(!indexed());
        FlightLibrary(owner, FlightLibrary::Opening::Init);
        QVERIFY(indexed());
    }

    // A change the server undoes for getting in another's way (a serialization failure, a
    // deadlock) is run again from its start: an import, an assignment and a removal each end as if
    // nothing had happened, every flight and its bytes once.
    void serverConflictsRetried()
    {
        QVERIFY2(server(), qPrintable(m_server->error()));
        QTemporaryDir dir;
        FlightLibrary library(location(dir, QStringLiteral("server")));
        // After each restart of the sequence, the first two changes of a flight's row are undone.
        const QString db = m_lastDatabase;
        QVERIFY(!m_server
                     ->sql(db, QStringLiteral(
                                   "CREATE SEQUENCE conflicts; "
                                   "CREATE FUNCTION conflict() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER AS $$ "
                                   "DECLARE n bigint := nextval('conflicts'); BEGIN "
                                   "IF n = 1 THEN RAISE EXCEPTION 'could not serialize' USING ERRCODE = '40001'; END IF; "
                                   "IF n = 2 THEN RAISE EXCEPTION 'deadlock' USING ERRCODE = '40P01'; END IF; "
                                   "RETURN COALESCE(NEW, OLD); END $$; "
                                   "CREATE TRIGGER conflicting BEFORE INSERT OR UPDATE OR DELETE ON flights "
                                   "FOR EACH ROW EXECUTE FUNCTION conflict()"))
                     .isNull());
        const auto count = [&](const char *table) {
            return m_server->sql(db, QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).trimmed();
        };
        QStringList files;
        for (int i = 0; i < 3; ++i)
            files << test::WriteFile(dir, QStringLiteral("f%1.txt").arg(i), Flight(4, {{0, 1, 2500 + 100 * i}}));
        QStringList said;
        QVERIFY(library.importFiles(files, [&](const ImportResult &r) {
            said << QStringLiteral("%1 %2").arg(int(r.outcome)).arg(r.id);
            return true;
        }));
        QCOMPARE(said.join(QLatin1Char(',')), QStringLiteral("0 1,0 2,0 3"));
        QCOMPARE(count("flight_parts"), QStringLiteral("3"));
        for (qint64 id = 1; id <= 3; ++id)
            QCOMPARE(TrendOf(library, QStringLiteral("field1.max"), id), std::optional<double>(2400 + 100 * id));

        QVERIFY(!m_server->sql(db, QStringLiteral("ALTER SEQUENCE conflicts RESTART")).isNull());
        QCOMPARE(library.assign({1, 2}, QStringLiteral("D-EFGH")), 2);
        QVERIFY(!m_server->sql(db, QStringLiteral("ALTER SEQUENCE conflicts RESTART")).isNull());
        QVERIFY(library.remove(3));
        QCOMPARE(library.list(QStringLiteral("D-EFGH")).size(), size_t(2));
        QCOMPARE(count("flights"), QStringLiteral("2"));
        QCOMPARE(count("flight_parts"), QStringLiteral("2"));
    }

    // A version-1 library, as the program of that version wrote it: migrated once, in one
    // transaction; ids, sources and copies as they were, figures worked out again from the copies.
    void migrationFromVersionOne()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("lib"));
        const QString fixture = QFINDTESTDATA("../data/library-v1");
        QVERIFY(!fixture.isEmpty());
        QDir().mkpath(folder + QStringLiteral("/flights"));
        for (const QString &name : QDir(fixture + QStringLiteral("/flights")).entryList(QDir::Files))
            QVERIFY(QFile::copy(fixture + QStringLiteral("/flights/") + name, folder + QStringLiteral("/flights/") + name));
        QVERIFY(QFile::copy(fixture + QStringLiteral("/library.sqlite"), folder + QStringLiteral("/library.sqlite")));
        QFile::setPermissions(folder + QStringLiteral("/library.sqlite"), QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(Raw(folder, QStringLiteral("SELECT schema_version FROM library_info")).toInt(), 1);
        const QStringList copies = QDir(folder + QStringLiteral("/flights")).entryList(QDir::Files);

        FlightLibrary library(folder);
        QCOMPARE(Raw(folder, QStringLiteral("SELECT schema_version FROM library_info")).toInt(), 3);
        const auto flights = library.list();
        QCOMPARE(flights.size(), size_t(3));
        QCOMPARE(flights[0].id, 1);
        QCOMPARE(flights[0].source, QStringLiteral("/tmp/fx/src/a_spike.txt"));
        QCOMPARE(*flights[0].egtMax, 1353.0); // 1801 in version 1
        QCOMPARE(*flights[0].egtSpreadMax, 50.0); // 499
        QCOMPARE(*flights[1].chtSpreadMax, 25.0); // 377
        QCOMPARE(flights[1].findings, 1);
        QCOMPARE(flights[2].sha256, QStringLiteral("0779c5607268ae1f4da0d5973dacc6bdb69ee03183dd669a5271daf98232357e"));
        for (const LibraryFlight &f : flights)
            QCOMPARE(f.aircraft, std::nullopt);
        QCOMPARE(QDir(folder + QStringLiteral("/flights")).entryList(QDir::Files), copies);
        QCOMPARE(*TrendOf(library, QStringLiteral("field18.max"), 1), 1323.0); // 1801 in version 1
        // Ids go on from where they were.
        QCOMPARE(library.importBytes(Flight(3, {}), QStringLiteral("new")).id, 4);
    }

    // A version-2 catalogue counted its findings by the older rules: the first program to open it
    // counts them again from the copies (an EGT dropping out 20 s in every 40 is one finding now, no
    // transient), on either backend.
    void migrationFromVersionTwo_data() { backends(); }
    void migrationFromVersionTwo()
    {
        QTemporaryDir dir;
        const QString lib = location(dir);
        QList<std::array<int, 3>> dips; // records 6 s apart; EGT 3 down 150 for 18 s every 36 s
        for (int k = 20; k < 60; ++k)
            if ((k - 20) % 6 < 3)
                dips.append({k, 18, 1170});
        {
            FlightLibrary library(lib);
            QCOMPARE(library.importBytes(Flight(80, dips), QStringLiteral("dips")).outcome, ImportResult::Added);
            QCOMPARE(library.list()[0].findings, 1);
        }
        const QString back = QStringLiteral("UPDATE flights SET findings = 0; UPDATE library_info SET schema_version = 2");
        if (lib.startsWith(QLatin1String("postgresql:"))) {
            QVERIFY(!m_server->sql(m_lastDatabase, back).isNull());
        } else {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v2"));
            db.setDatabaseName(lib + QStringLiteral("/library.sqlite"));
            QVERIFY(db.open());
            for (const QString &statement : back.split(QStringLiteral("; ")))
                QVERIFY(QSqlQuery(db).exec(statement));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("v2"));
        FlightLibrary library(lib);
        QCOMPARE(library.version(), 3);
        QCOMPARE(library.list()[0].findings, 1);
    }

    // However an import ends, it leaves no copy without its row: the copies of a batch are on the
    // disk before its rows (a flush that fails fails the import, and nothing is listed); identical
    // files in one batch whose first proved known meanwhile take its id; a worker thread the system
    // refuses ends the import cleanly.
    void importEndings()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("lib"));
        const QString flights = folder + QStringLiteral("/flights");
        QStringList files;
        for (int i = 0; i < 5; ++i)
            files << test::WriteFile(dir, QStringLiteral("f%1.txt").arg(i), Flight(4, {{0, 1, 2000 + i}}));
        {
            FlightLibrary library(folder);
            library_detail::CopyStore::SyncFailsForTest() = [] { return true; };
            QStringList said;
            QVERIFY_THROWS_EXCEPTION(LibraryError, library.importFiles(files, [&](const ImportResult &r) {
                said << r.file;
                return true;
            }));
            library_detail::CopyStore::SyncFailsForTest() = {};
            QVERIFY(said.isEmpty());
            QCOMPARE(library.list().size(), size_t(0));
            QCOMPARE(QDir(flights).entryList(QDir::Files), QStringList());

            library_detail::ImportThreadsAllowedForTest() = 1;
            QVERIFY_THROWS_EXCEPTION(LibraryError, library.importFiles(files, [](const ImportResult &) { return true; }));
            library_detail::ImportThreadsAllowedForTest() = -1;
            QCOMPARE(library.list().size(), size_t(0));
        }

        // Another program adds the first file while this import holds it and its twin in a batch.
        const QString twin = test::WriteFile(dir, QStringLiteral("twin.txt"), test::ReadAll(files[0]));
        FlightLibrary library(folder);
        FlightLibrary other(folder);
        QList<ImportResult> results;
        int asked = 0;
        QVERIFY(!library.importFiles(
            {files[1], files[0], twin, files[2]},
            [&](const ImportResult &r) {
                results << r;
                return true;
            },
            [&] {
                if (++asked == 4)
                    other.importFile(files[0]);
                return asked == 4;
            }));
        QCOMPARE(results.size(), 3);
        QCOMPARE(results[1].outcome, ImportResult::Known);
        QCOMPARE(results[2].outcome, ImportResult::Known);
        QCOMPARE(results[1].id, other.importFile(files[0]).id);
        QCOMPARE(results[2].id, results[1].id);
        QCOMPARE(library.list().size(), size_t(2));
        QCOMPARE(QDir(flights).entryList(QDir::Files).size(), 2);
    }

    // The write-ahead log is checkpointed as an import goes: it stays near SQLite's own limit
    // however many flights go in, not the size of everything written.
    void logBounded()
    {
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath(QStringLiteral("in")));
        QStringList files;
        for (int i = 0; i < 3000; ++i)
            files << test::WriteFile(dir, QStringLiteral("in/%1.txt").arg(i), Flight(1, {{0, 1, 1000 + i}}));
        const QString folder = dir.filePath(QStringLiteral("lib"));
        FlightLibrary library(folder);
        qint64 peak = 0;
        QVERIFY(library.importFiles(files, [&](const ImportResult &) {
            peak = std::max(peak, QFileInfo(folder + QStringLiteral("/library.sqlite-wal")).size());
            return true;
        }));
        QCOMPARE(library.list().size(), size_t(3000));
        QVERIFY2(peak < (6 << 20), qPrintable(QString::number(peak)));
    }

    // A copy is written as its file is read, except for a file the size of a flight already kept:
    // that one is copied, and checked again, only when it proves new or its copy has gone. Parts a
    // killed import left behind go; one still being written stays.
    void copiesWhateverTheRoad()
    {
        QTemporaryDir dir;
        test::FlightPlan plan;
        const QByteArray first = test::MakeFlight(plan);
        QByteArray twin = first; // the same size, one reading changed
        const qsizetype at = twin.indexOf(",750,");
        QVERIFY(at > 0);
        twin[at + 1] = '8';
        const QString firstFile = test::WriteFile(dir, QStringLiteral("first.txt"), first);
        const QString twinFile = test::WriteFile(dir, QStringLiteral("twin.txt"), twin);

        const QString folder = dir.filePath(QStringLiteral("lib"));
        const QString flights = folder + QStringLiteral("/flights/");
        QDir().mkpath(flights);
        const QString stale = test::WriteFile(dir, QStringLiteral("lib/flights/import-1-1.part"), "half a flight");
        // A part another importer is writing now: a live process of this test's own, waiting on its input.
        QProcess writer;
#ifdef Q_OS_WIN
        writer.start(QStringLiteral("cmd.exe"), {});
#else
        writer.start(QStringLiteral("cat"), {});
#endif
        QVERIFY(writer.waitForStarted());
        const QString fresh = test::WriteFile(
            dir, QStringLiteral("lib/flights/import-%1-1.part").arg(writer.processId()), "being written");
        {
            QFile part(stale);
            QVERIFY(part.open(QIODevice::ReadWrite));
            QVERIFY(part.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        }
        FlightLibrary library(folder);
        QCOMPARE(library.importFile(firstFile).outcome, ImportResult::Added);
        QVERIFY(!QFile::exists(stale));
        QVERIFY(QFile::exists(fresh));
        QFile::remove(fresh);
        writer.kill();
        writer.waitForFinished();

        const ImportResult twinResult = library.importFile(twinFile);
        QCOMPARE(twinResult.outcome, ImportResult::Added);
        const QString out = dir.filePath(QStringLiteral("out.txt"));
        QVERIFY(library.exportFlight(twinResult.id, out));
        QCOMPARE(test::ReadAll(out), twin);

        // Records only past the first few MiB: not copied as read, but copied whole once a flight.
        QByteArray late;
        while (late.size() < (5 << 20))
            late += "no record in this line, only words of a long preamble\r\n";
        plan.seed = 3;
        late += test::MakeFlight(plan);
        const ImportResult lateResult = library.importFile(test::WriteFile(dir, QStringLiteral("late.txt"), late));
        QCOMPARE(lateResult.outcome, ImportResult::Added);
        QVERIFY(library.exportFlight(lateResult.id, out));
        QVERIFY(test::ReadAll(out) == late);

        // A kept flight whose copy was lost is made whole by importing it again.
        const QString firstCopy = *library.copyPath(1);
        QVERIFY(QFile::remove(firstCopy));
        const ImportResult again = library.importFile(firstFile);
        QCOMPARE(again.outcome, ImportResult::Repaired);
        QCOMPARE(again.id, 1);
        QCOMPARE(test::ReadAll(firstCopy), first);
        QCOMPARE(QDir(flights).entryList(QDir::Files).size(), 3); // three copies, no part left
    }

    // A flight's name is the SHA-256 of its bytes whatever the pieces it is read in, the empty file's
    // and one past a block's length included; the hash starts again once read.
    void hashesInPieces()
    {
        QByteArray bytes;
        for (unsigned i = 0; i < 300000; ++i)
            bytes.append(char(i * 7919u % 251u));
        Sha256 hash;
        for (const qsizetype size : {0, 1, 55, 56, 64, 65, 4096, 300000}) {
            const QByteArray part = bytes.first(size);
            const QString expected = QString::fromLatin1(QCryptographicHash::hash(part, QCryptographicHash::Sha256).toHex());
            for (const qsizetype piece : {qsizetype(1), qsizetype(63), qsizetype(1) << 20}) {
                for (qsizetype from = 0; from < size; from += piece)
                    hash.add(part.constData() + from, std::size_t(std::min(piece, size - from)));
                QCOMPARE(hash.hex(), expected);
            }
        }
    }

    // An import stopped part-way keeps what it took, whole, and leaves no copy of a file it did not.
    void stoppedImport()
    {
        QTemporaryDir dir;
        QStringList files;
        for (int i = 0; i < 12; ++i) {
            test::FlightPlan plan;
            plan.seed = unsigned(i + 1);
            plan.scale = 0.2;
            files << test::WriteFile(dir, QStringLiteral("f%1.txt").arg(i), test::MakeFlight(plan));
        }
        const QString folder = dir.filePath(QStringLiteral("lib"));
        FlightLibrary library(folder);
        int asked = 0;
        QList<ImportResult> results;
        const bool whole = library.importFiles(
            files, [&](const ImportResult &r) { return results << r, true; }, [&] { return asked++ >= 3; });
        QVERIFY(!whole);
        QCOMPARE(results.size(), 3);
        QCOMPARE(library.list().size(), size_t(3));
        QCOMPARE(QDir(folder + QStringLiteral("/flights")).entryList(QDir::Files).size(), 3);

        // Importing again completes it.
        QVERIFY(library.importFiles(files, [](const ImportResult &) { return true; }));
        QCOMPARE(library.list().size(), size_t(12));
        QCOMPARE(QDir(folder + QStringLiteral("/flights")).entryList(QDir::Files).size(), 12);
    }

    // The first start marker decides, however the bytes come in pieces.
    void calibrationMarkerInPieces()
    {
        const QList<QPair<QByteArray, bool>> texts = {
            {"FLIGHT 0002\r\nCAL\r\n", false},  {"junk\r\nlocal cal\r\nFLIGHT\r\n", true},
            {"xxFlIgHt then CAL", false},        {"no marker at all", false},
            {"flighCAL FLIGHT", true},           {"FLIGH", false},
            {"ccaCAFLIGHTCAL", false},           {"CA", false},
        };
        for (const auto &[text, calibration] : texts) {
            StartMarker whole;
            whole.add(text.constData(), std::size_t(text.size()));
            QVERIFY2(whole.calibration() == calibration, text.constData());
            for (qsizetype piece = 1; piece <= text.size(); ++piece)
                for (qsizetype offset = 0; offset < piece; ++offset) {
                    StartMarker marker;
                    for (qsizetype from = 0; from < text.size();) {
                        const qsizetype end = std::min(text.size(), from == 0 ? offset + 1 : from + piece);
                        marker.add(text.constData() + from, std::size_t(end - from));
                        from = end;
                    }
                    QVERIFY2(marker.calibration() == calibration,
                             qPrintable(QStringLiteral("%1 in pieces of %2").arg(QLatin1String(text)).arg(piece)));
                }
        }
    }

    // A file that is no library, a library of a newer program, a folder that cannot be made: each
    // refused with its reason, and nothing changed.
    void refusals()
    {
        QTemporaryDir dir;
        const QString text = dir.filePath(QStringLiteral("t"));
        QDir().mkpath(text);
        test::WriteFile(dir, QStringLiteral("t/library.sqlite"), "my notes\n");
        try {
            FlightLibrary library(text);
            QFAIL("opened a text file as a library");
        } catch (const LibraryError &error) {
            QVERIFY2(error.message().contains(QLatin1String("is not a flight library")), qPrintable(error.message()));
        }
        QCOMPARE(test::ReadAll(text + QStringLiteral("/library.sqlite")), QByteArray("my notes\n"));

        const QString newer = dir.filePath(QStringLiteral("n"));
        { FlightLibrary library(newer); }
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            db.setDatabaseName(newer + QStringLiteral("/library.sqlite"));
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("UPDATE library_info SET schema_version = 9")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));
        try {
            FlightLibrary library(newer);
            QFAIL("opened a newer library");
        } catch (const LibraryError &error) {
            QVERIFY2(error.message().contains(QLatin1String("newer version")), qPrintable(error.message()));
        }

        test::WriteFile(dir, QStringLiteral("file"), "x");
        for (const QString &folder : {dir.filePath(QStringLiteral("file/lib")), dir.filePath(QStringLiteral("file"))}) {
            try {
                FlightLibrary library(folder);
                QFAIL("made a library inside a file");
            } catch (const LibraryError &error) {
                QVERIFY2(error.message().contains(QLatin1String("is a file, not a folder")), qPrintable(error.message()));
            }
        }
    }

    // A catalogue whose version row is not exactly one known number is refused with words, and
    // left as it is: no migration from 0, no import into two versions at once.
    void versionRows_data() { backends(); }
    void versionRows()
    {
        QTemporaryDir dir;
        const QString where = location(dir);
        const bool onServer = FlightLibrary::IsServer(where);
        { FlightLibrary library(where); }
        const auto run = [&](const QString &sql) {
            if (onServer)
                QVERIFY(!m_server->sql(m_lastDatabase, sql).isNull());
            else
                Raw(where, sql);
        };
        for (const char *damage : {"UPDATE library_info SET schema_version = 0",
                                   "UPDATE library_info SET schema_version = -5",
                                   "INSERT INTO library_info (schema_version, next_id) VALUES (3, 1)"}) {
            run(QStringLiteral("DELETE FROM library_info"));
            run(QStringLiteral("INSERT INTO library_info (schema_version, next_id) VALUES (2, 1)"));
            run(QLatin1String(damage));
            for (const FlightLibrary::Opening opening : {FlightLibrary::Opening::Create, FlightLibrary::Opening::Existing}) {
                try {
                    FlightLibrary library(where, opening);
                    QFAIL(damage);
                } catch (const LibraryError &error) {
                    QVERIFY2(error.message().contains(QLatin1String("its version row is damaged")),
                             qPrintable(error.message()));
                }
            }
        }
        const QString count = QStringLiteral("SELECT COUNT(*) FROM library_info");
        QCOMPARE(onServer ? m_server->sql(m_lastDatabase, count).trimmed().toInt() : Raw(where, count).toInt(), 2);
    }

    // A server's URI read as libpq reads it; the password kept apart and never shown.
    void serverUri()
    {
        using library_detail::ParseServerUri;
        QString why;
        auto l = ParseServerUri(QStringLiteral("postgresql://pilot:p%40ss%3Aw@fleet.example:6543/club%20lib?"
                                               "sslmode=verify-full&sslrootcert=/etc/ca.pem&application_name=korvel"),
                                &why);
        QVERIFY2(l, qPrintable(why));
        QCOMPARE(l->user, QStringLiteral("pilot"));
        QCOMPARE(l->password, QStringLiteral("p@ss:w"));
        QCOMPARE(l->host, QStringLiteral("fleet.example"));
        QCOMPARE(l->port, 6543);
        QCOMPARE(l->database, QStringLiteral("club lib"));
        QCOMPARE(l->connectOptions(), QStringLiteral("sslmode='verify-full';sslrootcert='/etc/ca.pem';"
                                                     "application_name='korvel'"));
        QCOMPARE(l->shown, QStringLiteral("postgres" "ql://pilot@fleet.example:6543/club%20lib?sslmode=verify-full&"
                                          "sslrootcert=/etc/ca.pem&application_name=korvel"));
        // IPv6, a socket folder, the password and the port as parameters, no user, no database.
        l = ParseServerUri(QStringLiteral("postgres://[::1]:5433/db?password=hush&connect_timeout=3"), &why);
        QVERIFY(l && l->host == QStringLiteral("::1") && l->port == 5433 && l->password == QStringLiteral("hush"));
        QCOMPARE(l->shown, QStringLiteral("postgres://[::1]:5433/db?connect_timeout=3"));
        l = ParseServerUri(QStringLiteral("postgresql://%2Fvar%2Frun%2Fpostgresql/fleet"), &why);
        QVERIFY(l && l->host == QStringLiteral("/var/run/postgresql") && l->port == 0 && l->user.isEmpty());
        l = ParseServerUri(QStringLiteral("POSTGRESQL://"), &why);
        QVERIFY(l && l->host.isEmpty() && l->database.isEmpty());
        l = ParseServerUri(QStringLiteral("postgresql:///fleet?host=/tmp&port=7000&user=ann&service=club"), &why);
        QVERIFY(l && l->host == QStringLiteral("/tmp") && l->port == 7000 && l->user == QStringLiteral("ann"));
        QCOMPARE(l->connectOptions(), QStringLiteral("service='club'"));
        for (const char *bad : {"postgresql://h:99999/db", "postgresql://h:x/db", "postgresql://[::1/db",
                                "postgresql://h/db?sslmode", "postgresql://h/db?Bad-Key=1"})
            QVERIFY2(!ParseServerUri(QLatin1String(bad), &why) && !why.isEmpty(), bad);
        QVERIFY(FlightLibrary::IsServer(QStringLiteral("postgres://h/db")));
        QVERIFY(!FlightLibrary::IsServer(QStringLiteral("/home/pilot/postgresql://x")));
        QCOMPARE(FlightLibrary::Shown(QStringLiteral("postgresql://a:secret@h:99999/db")),
                 QStringLiteral("postgresql://..."));
        // No secret however libpq reads the URI: the client key's passphrase, a password holding
        // '?', '@' or '/', unencoded; nor in a refusal's reason.
        const QList<std::pair<QString, QString>> shown = {
            {QStringLiteral("postgresql://kw@h/db?sslpassword=Key-Pass&sslmode=require&password=Pw1"),
             QStringLiteral("postgresql://kw@h/db?sslmode=require")},
            {QStringLiteral("postgresql://kw:Pa?ss@h/db"), QStringLiteral("postgresql://kw@h/db")},
            {QStringLiteral("postgresql://kw:P@ss@h:5432/db"), QStringLiteral("postgresql://kw@h:5432/db")},
            {QStringLiteral("postgresql://kwriter:5432/Secret@host"), QStringLiteral("postgresql://...")},
            {QStringLiteral("postgresql://kw:Se/cret@host/db"), QStringLiteral("postgresql://...")},
            {QStringLiteral("postgresql://kw:Se/cret?x@host/db"), QStringLiteral("postgresql://...")},
        };
        for (const auto &[uri, form] : shown) {
            QCOMPARE(FlightLibrary::Shown(uri), form);
            if (!ParseServerUri(uri, &why))
                QVERIFY2(!why.contains(QLatin1String("ecret")), qPrintable(why));
        }
        l = ParseServerUri(QStringLiteral("postgresql://kw@h/db?sslpassword=Key-Pass"), &why);
        QCOMPARE(l->connectOptions(), QStringLiteral("sslpassword='Key-Pass'"));
        // A password's text is left in any other word of a message; the URI's forms go.
        l = ParseServerUri(QStringLiteral("postgresql://kw:e@127.0.0.1/db"), &why);
        QCOMPARE(l->scrubbed(QStringLiteral("Connection refused at 127.0.0.1 for postgresql://kw:e@127.0.0.1/db")),
                 QStringLiteral("Connection refused at 127.0.0.1 for postgresql://kw@127.0.0.1/db"));
        const QString unreachable = FlightLibrary::Describe(QStringLiteral("postgresql://kw:e@127.0.0.1:1/db"));
        QVERIFY2(unreachable.contains(QLatin1String("Connection refused")), qPrintable(unreachable));
        QCOMPARE(FlightLibrary::Shown(QStringLiteral("/tmp/lib")), QStringLiteral("/tmp/lib"));

        // The place a window reads once: the names it gives, a password in the URI, one that does not parse.
        const LibraryPlace server(QStringLiteral("postgresql://kw:e@fleet.example:6543/club?sslmode=require"));
        QVERIFY(server.isServer() && server.parses() && server.holdsPassword());
        QCOMPARE(server.caption(), QStringLiteral("server fleet.example:6543/club"));
        QCOMPARE(server.server(), QStringLiteral("fleet.example:6543"));
        const LibraryPlace broken(QStringLiteral("postgresql://kw:secret@h:99999/db"));
        QVERIFY(broken.isServer() && !broken.parses() && !broken.problem().isEmpty() && !broken.holdsPassword());
        QCOMPARE(broken.caption(), QStringLiteral("postgresql://..."));
        QVERIFY(broken.server().isEmpty());
        const LibraryPlace folder(QStringLiteral("/tmp/lib"));
        QVERIFY(!folder.isServer() && folder.parses() && !folder.holdsPassword());
        QCOMPARE(folder.caption(), QDir::toNativeSeparators(QStringLiteral("/tmp/lib")));
    }

    // A server keeps the bytes in the database: a capture's and a file's come back whole, for the
    // loader as a file; a file changed after its reading goes in as it was read; a flight of
    // more than one part; nothing to rebuild from.
    void serverBytes()
    {
        QVERIFY2(server(), qPrintable(m_server->error()));
        QTemporaryDir dir;
        const QString uri = location(dir, QStringLiteral("server"));
        FlightLibrary library(uri);
        QVERIFY(!library.readOnly());
        // What the window's test of a location says.
        QCOMPARE(FlightLibrary::Describe(uri), QStringLiteral("a flight library (version 3) with 0 flights"));
        QCOMPARE(FlightLibrary::Describe(m_server->uri(m_lastDatabase, QStringLiteral("student"),
                                                       test::PgServer::PasswordOf(QStringLiteral("student")))),
                 QStringLiteral("a flight library (version 3) with 0 flights, which you may only read"));
        const QString refused = FlightLibrary::Describe(m_server->uri(m_lastDatabase, QStringLiteral("student")));
        QVERIFY2(refused.contains(QStringLiteral("refused the sign-in of student")), qPrintable(refused));
        QVERIFY(FlightLibrary::Describe(dir.filePath(QStringLiteral("none"))).startsWith(QStringLiteral("there is no")));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("none"))));
        const QByteArray captured = Flight(30, {{3, 18, 1500}});
        QCOMPARE(library.importBytes(captured, QStringLiteral("capture")).outcome, ImportResult::Added);
        QCOMPARE(test::ReadAll(*library.copyPath(1)), captured);
        // Some 20 MiB of records: three parts, read again part by part as they go in.
        QByteArray big = "FLIGHT\r\n";
        const QByteArray record = Flight(1, {}).mid(8);
        while (big.size() < (20 << 20))
            big += record;
        const QString bigFile = test::WriteFile(dir, QStringLiteral("big.txt"), big);
        QCOMPARE(library.importFile(bigFile).outcome, ImportResult::Added);
        QCOMPARE(m_server->sql(m_lastDatabase, QStringLiteral("SELECT COUNT(*) FROM flight_parts")).trimmed(),
                 QStringLiteral("4"));
        const QString out = dir.filePath(QStringLiteral("out.txt"));
        QVERIFY(library.exportFlight(2, out));
        QCOMPARE(test::ReadAll(out), big);
        // A file rewritten after it was read: what goes in is the flight as it was read and figured.
        const QString changing = test::WriteFile(dir, QStringLiteral("changing.txt"), Flight(12, {}));
        QStringList results;
        QVERIFY(library.importFiles(
            {changing}, std::nullopt,
            [&](const ImportResult &r) {
                results << QString::number(int(r.outcome)) + QLatin1Char(' ') + r.reason;
                return true;
            },
            [&] {
                static int calls = 0;
                if (++calls == 1) {
                    // Before the first file is taken the workers have read it; change it then.
                    QTest::qWait(300);
                    test::WriteFile(dir, QStringLiteral("changing.txt"), Flight(12, {{1, 1, 2000}}));
                }
                return false;
            }));
        QCOMPARE(results, QStringList{QStringLiteral("0 ")});
        QCOMPARE(test::ReadAll(*library.copyPath(3)), Flight(12, {}));
        QVERIFY(library.remove(3));
        // A damaged part is found on export, and nothing is written.
        QVERIFY(!m_server->sql(m_lastDatabase, QStringLiteral("UPDATE flight_parts SET bytes = 'x' WHERE part = 0 AND "
                                                            "sha256 = (SELECT sha256 FROM flights WHERE id = 1)"))
                     .isNull());
        QFile::remove(out);
        QTest::ignoreMessage(QtWarningMsg, "qUncompress: Input data is corrupted");
        QVERIFY_THROWS_EXCEPTION(LibraryError, library.exportFlight(1, out));
        QVERIFY(!QFile::exists(out));
        // Another flight's bytes in its place: the message quotes the hash of the bytes found.
        const QByteArray other = Flight(7, {});
        QCOMPARE(library.importBytes(other, QStringLiteral("other")).id, 4);
        QVERIFY(!m_server->sql(m_lastDatabase, QStringLiteral("UPDATE flight_parts SET bytes = (SELECT bytes FROM "
                                                            "flight_parts WHERE sha256 = '%1') WHERE part = 0 AND "
                                                            "sha256 = (SELECT sha256 FROM flights WHERE id = 1)")
                                                 .arg(library.flight(4)->sha256))
                     .isNull());
        try {
            library.exportFlight(1, out);
            QFAIL("exported damaged bytes");
        } catch (const LibraryError &error) {
            QVERIFY2(error.message().contains(library.flight(4)->sha256), qPrintable(error.message()));
        }
        // The same bytes imported again are written again under the flight's id.
        const ImportResult mended = library.importBytes(captured, QStringLiteral("capture"));
        QCOMPARE(mended.outcome, ImportResult::Repaired);
        QCOMPARE(mended.id, 1);
        QVERIFY(library.exportFlight(1, out));
        QCOMPARE(test::ReadAll(out), captured);
        QCOMPARE(library.importBytes(captured, QStringLiteral("capture")).outcome, ImportResult::Known);
        QVERIFY(library.remove(4));
        QVERIFY(library.remove(2));
        QCOMPARE(m_server->sql(m_lastDatabase, QStringLiteral("SELECT COUNT(*) FROM flight_parts")).trimmed(),
                 QStringLiteral("1"));
        QVERIFY_THROWS_EXCEPTION(LibraryError, library.rebuild([](const ImportResult &) { return true; }));

        // A writer may not make the catalogue in an empty database: said as such, not as a reader.
        m_server->createDatabase(QStringLiteral("unmade"));
        try {
            FlightLibrary(m_server->uri(QStringLiteral("unmade"), QStringLiteral("pilot"),
                                        test::PgServer::PasswordOf("pilot")),
                          FlightLibrary::Opening::Init);
            QFAIL("a writer made the catalogue");
        } catch (const LibraryError &error) {
            QVERIFY2(error.message().startsWith(QLatin1String("pilot may not make the flight library's catalogue in "
                                                              "the database 127.0.0.1/unmade")),
                     qPrintable(error.message()));
        }
    }

    // A server whose processes stop in the middle of an import, an export or a list answers
    // nothing, while its system still acknowledges every packet: each command ends once the
    // statement time-out and its margin have passed, said as a server gone, nothing is written
    // half, and what was committed before stays whole.
    void serverFrozen()
    {
#ifdef Q_OS_WIN
        QSKIP("under Wine the server is the harness's, whose processes only the Linux suite stops");
#endif
        QVERIFY2(server(), qPrintable(m_server->error()));
        QTemporaryDir dir;
        QStringList files;
        for (int i = 0; i < 8; ++i) {
            test::FlightPlan plan;
            plan.seed = unsigned(i + 1);
            plan.scale = 0.1;
            files << test::WriteFile(dir, QStringLiteral("f%1.txt").arg(i), test::MakeFlight(plan));
        }
        const QString uri = location(dir, QStringLiteral("server"));
        // The connections' own statement time-out, as libpq's users give one: in the URI or the
        // environment.
        FlightLibrary lister(uri + QStringLiteral("?options=-c%20statement_timeout%3D2000"));
        qputenv("PGOPTIONS", "-c statement_timeout=2000");
        const auto restore = qScopeGuard([&] {
            m_server->thaw();
            qunsetenv("PGOPTIONS");
        });
        FlightLibrary importer(uri);
        FlightLibrary exporter(uri);
        QVERIFY(importer.importFiles(files.mid(0, 2), [](const ImportResult &) { return true; }));
        const QString gone = QStringLiteral("the flight library server 127.0.0.1:%1 went away: it did not answer for 3 s")
                                 .arg(m_server->port());
        QElapsedTimer clock;
        const auto endsGone = [&](const std::function<void()> &command, const char *what) {
            try {
                command();
                QFAIL(qPrintable(QStringLiteral("%1 went on with the server stopped").arg(what)));
            } catch (const LibraryError &error) {
                QVERIFY2(error.message() == gone, qPrintable(error.message()));
            }
            QVERIFY2(clock.elapsed() >= 2500 && clock.elapsed() < 10000,
                     qPrintable(QStringLiteral("%1 ended after %2 ms").arg(what).arg(clock.elapsed())));
        };

        // The first batch goes in (it is committed alone: the first file is taken late), then the
        // server stops.
        int results = 0;
        bool frozen = false;
        endsGone(
            [&] {
                importer.importFiles(
                    files.mid(2), std::nullopt,
                    [&](const ImportResult &) {
                        if (results++ == 0) {
                            frozen = m_server->freeze();
                            clock.start();
                        }
                        return true;
                    },
                    [&] {
                        if (results == 0)
                            QTest::qWait(300);
                        return false;
                    });
            },
            "the import");
        QVERIFY(frozen);
        QCOMPARE(results, 1);
        const QString out = dir.filePath(QStringLiteral("out.txt"));
        clock.start();
        endsGone([&] { exporter.exportFlight(1, out); }, "the export");
        QVERIFY(!QFile::exists(out));
        clock.start();
        endsGone([&] { lister.list(); }, "the list");
        // The connection ended here is not tried again.
        clock.start();
        QVERIFY_THROWS_EXCEPTION(LibraryError, lister.list());
        QVERIFY(clock.elapsed() < 500);

        // Going on again, the server has undone what was not committed; importing again completes.
        QVERIFY(m_server->thaw());
        FlightLibrary after(uri, FlightLibrary::Opening::Existing);
        const auto kept = after.list();
        QCOMPARE(int(kept.size()), 3);
        for (const LibraryFlight &f : kept)
            QCOMPARE(QString::fromLatin1(QCryptographicHash::hash(test::ReadAll(*after.copyPath(f.id)),
                                                           QCryptographicHash::Sha256)
                                     .toHex()),
                 f.sha256);
        QVERIFY(after.importFiles(files, [](const ImportResult &) { return true; }));
        QCOMPARE(int(after.list().size()), 8);
        QVERIFY(after.exportFlight(1, out));
        QCOMPARE(test::ReadAll(out), test::ReadAll(files[0]));
    }

    void cleanupTestCase() { m_server.reset(); }

private:
    void backends()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("folder") << QStringLiteral("folder");
        QTest::newRow("server") << QStringLiteral("server");
    }
    bool server()
    {
        if (!m_server)
            m_server = std::make_unique<test::PgServer>();
        return m_server->running();
    }
    // A new empty library of the test's backend: a folder in dir, or a database made by its keeper
    // and used by a writer.
    QString location(const QTemporaryDir &dir, QString backend = {})
    {
        if (backend.isEmpty())
            backend = QTest::currentDataTag() ? QString::fromLatin1(QTest::currentDataTag()) : QStringLiteral("folder");
        if (backend == QLatin1String("folder"))
            return dir.filePath(QStringLiteral("lib"));
        if (!server())
            qFatal("%s", qPrintable(m_server->error()));
        m_lastDatabase = QStringLiteral("library%1").arg(++m_databases);
        m_server->createDatabase(m_lastDatabase);
        FlightLibrary(m_server->uri(m_lastDatabase, QStringLiteral("keeper"), test::PgServer::PasswordOf("keeper")),
                      FlightLibrary::Opening::Init);
        return m_server->uri(m_lastDatabase, QStringLiteral("pilot"), test::PgServer::PasswordOf("pilot"));
    }

    std::unique_ptr<test::PgServer> m_server;
    QString m_lastDatabase;
    int m_databases = 0;
};

QTEST_GUILESS_MAIN(TestLibrary)
#include "test_library.moc"
