/*
 * Starts the development server from the command line. It reads --port (default 8787) and an
 * optional --data file, loads that file into the store before listening, and then runs the Qt
 * event loop that answers requests. A load error or a failed listen prints one line starting with
 * "devserver:" and exits with status 1.
 */
#include "dev_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stand-in HACCP backend on 127.0.0.1"));
    parser.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on."),
                                  QStringLiteral("port"), QStringLiteral("8787"));
    QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("Demo data JSON file."),
                                  QStringLiteral("file"));
    parser.addOption(portOption);
    parser.addOption(dataOption);
    parser.process(app);

    QTextStream out(stdout);
    devserver::DevServer server;
    if (parser.isSet(dataOption)) {
        const QString error = server.store().loadFile(parser.value(dataOption));
        if (!error.isEmpty()) {
            out << "devserver: " << error << Qt::endl;
            return 1;
        }
    }
    // toUShort yields 0 for a value that is not a number or is out of range, so such a port lets
    // listen pick a free one instead.
    const quint16 port = server.listen(parser.value(portOption).toUShort());
    if (port == 0) {
        out << "devserver: cannot listen on 127.0.0.1:" << parser.value(portOption) << Qt::endl;
        return 1;
    }
    out << "devserver: listening on http://127.0.0.1:" << port << Qt::endl;
    return app.exec();
}
