// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QStringList>

#include <memory>

class BayFeed;
class CalibPanel;
class FlickerPanel;
class HarmonicPanel;
class KvTransport;
class MqttConfig;
class PortEnumerator;
class ParamPanel;
class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTimer;
class RealtimePanel;
class RecordPanel;
class ReportPanel;
class StepPanel;
class TrendPanel;

// The main window: connection bar, navigation list, page stack, status bar
// and communication log. It owns the one transport and tells every page
// when the link opens or closes.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // arguments: the program's full command line, program path included.
    explicit MainWindow(const QStringList &arguments = QStringList(), QWidget *parent = nullptr);
    ~MainWindow() override;

    KvTransport *transport() const { return m_transport; }
    // What the bay publishes over MQTT; nullptr when it publishes nothing.
    BayFeed *bayFeed() const { return m_feed; }

    // Where the port list comes from (the system's ports unless a test
    // sets its own); the list is rebuilt from it at once.
    void setPortEnumerator(std::unique_ptr<PortEnumerator> enumerator);

signals:
    // Rated voltage and frequency read from the meter: at connection and
    // after every parameter read of the parameter page.
    void ratedValuesChanged(double ratedVoltage, double ratedFrequency);

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void refreshPorts();
    void pollPorts();
    void onInterrupted(const QString &message);
    void onConnectClicked();
    void onConnectedChanged(bool ok);
    void onNavChanged(int row);
    void showAbout();
    void onLanguageChanged(int idx);
    void clearLog();

private:
    QWidget *buildAppBar();
    QWidget *buildLogPage();
    void addPage(const char *title, QWidget *page);
    void fitNavigationEntries();
    void restoreSettings();
    void saveSettings();
    void appendLog(const QString &text);
    void handleCommandLine(const QStringList &arguments);
    void setRatedValues(double ratedVoltage, double ratedFrequency);
    void selectPort(const QString &name);
    // What the port list shows: (port name, shown text) pairs.
    QList<QPair<QString, QString>> portEntries() const;
    void readRatedValues();
    // A warning box, or with nobody at the screen (a command-line export)
    // a line on standard error and in the log.
    void warn(const QString &title, const QString &text);
    void exportReportAndQuit(const QString &path);
    // Publishes the bay to the broker the configuration names.
    void startBayFeed(const MqttConfig &config);
    void showFeedStatus();
    // The broker's state label shown as a problem, or not.
    void setTrouble(bool trouble);

    KvTransport *m_transport;
    std::unique_ptr<PortEnumerator> m_portEnumerator;
    QTimer *m_portPoll = nullptr;
    QList<QPair<QString, QString>> m_listedPorts;
    // The port the user picked last; chosen again when it comes back.
    QString m_chosenPort;
    // Runs from a lost link until it is back or given up.
    QElapsedTimer m_interruptedFor;
    QComboBox *m_portCombo = nullptr;
    QComboBox *m_baudCombo = nullptr;
    QComboBox *m_langCombo = nullptr;
    QPushButton *m_connectButton = nullptr;
    QLabel *m_linkLabel = nullptr;
    QLabel *m_feedLabel = nullptr;
    BayFeed *m_feed = nullptr;
    QListWidget *m_navList = nullptr;
    QStackedWidget *m_pages = nullptr;
    QPlainTextEdit *m_log = nullptr;
    RealtimePanel *m_realtime = nullptr;
    ParamPanel *m_param = nullptr;
    TrendPanel *m_trend = nullptr;
    HarmonicPanel *m_harmonic = nullptr;
    FlickerPanel *m_flicker = nullptr;
    StepPanel *m_step = nullptr;
    CalibPanel *m_calib = nullptr;
    RecordPanel *m_record = nullptr;
    ReportPanel *m_report = nullptr;
    // Set by "--export-report PATH": the run ends by itself and never waits
    // on a modal box.
    bool m_unattended = false;
    // A port named on the command line stays listed while its device exists.
    QString m_commandLinePort;
    // Given to the program started again in the other language.
    QStringList m_restartArguments;
};
