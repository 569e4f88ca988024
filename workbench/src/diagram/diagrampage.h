// TDiagramPage: the page "Grafikon" of the workbench. It draws an engine's
// impact-distance diagram file (".dtd") on the plot panel: the downwind
// profile of the source with the largest impact distance, the three
// threshold levels and the impact-distance marker. A self-contained widget;
// the main window adds it as its page tsGrafikon.
#pragma once

#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QToolButton;
class TDiagForm;
class TPlotPanelZk_VCL;

class TDiagramPage : public QWidget {
    Q_OBJECT

public:
    explicit TDiagramPage(QWidget* parent = nullptr);
    ~TDiagramPage() override;

    // Reads the diagram file fn into the panel and the information bar.
    // With autoleptek the axis ranges come from the file, otherwise the
    // panel's ranges stay. A failure is shown in the error box and gives
    // false; so does a call while another read is still running.
    bool DiagRefresh(const QString& fn, bool autoleptek);

    bool Reading() const { return fReading; }
    // The diagram file chosen last in the open dialog ("Lépték" reloads it).
    QString DiagFileName() const { return fDiagFileName; }
    void setDiagFileName(const QString& fn) { fDiagFileName = fn; }

    // The workbench's decimal separator; a read sets it to ".".
    QChar DecimalSeparator() const { return fDecimalSeparator; }
    void setDecimalSeparator(QChar c);

    // Impact distance in metres of the file shown last.
    int htav = 0;

    QLabel* Panel1 = nullptr;              // project and source of the diagram
    QLabel* Label88 = nullptr;             // x(hatás)=
    QLabel* Label89 = nullptr;             // CGátlag=
    QLabel* Label80 = nullptr;             // mouse x
    QLabel* Label81 = nullptr;             // mouse y
    QToolButton* SpeedButton5 = nullptr;   // Megnyit
    QToolButton* SpeedButton9 = nullptr;   // Ment
    QToolButton* SpeedButton8 = nullptr;   // Lépték
    QToolButton* SpeedButton11 = nullptr;  // X teng. felirat
    QToolButton* SpeedButton13 = nullptr;  // Y teng. felirat
    QComboBox* ComboBox1 = nullptr;        // lettering size
    TPlotPanelZk_VCL* PlotPanelZk1 = nullptr;
    TDiagForm* DiagForm = nullptr;

public slots:
    void SpeedButton5Click();
    void SpeedButton8Click();
    void SpeedButton9Click();
    void SpeedButton11Click();
    void SpeedButton13Click();
    void ComboBox1Change(int index);
    void PlotPanel1MouseMove(int X, int Y);

signals:
    // Emitted when a read switches the workbench's decimal separator.
    void DecimalSeparatorChanged(QChar separator);

private:
    void BuildLayout();
    void ReadDiagram(const QString& fn, bool autoleptek, bool& pageGone);
    QString Fixed1(double v) const;

    QString fDiagFileName;
    QChar fDecimalSeparator = u',';
    bool fReading = false;
};
