#include "schedulewindow/ScheduleWindowPrinting.h"

#include "printdevice/QtPrinterAccess.h"
#include "schedulewindow/ScheduleWindow.h"
#include "widgets/SortedListBox.h"

#include <QComboBox>
#include <QLabel>
#include <QSpinBox>

FrmCheckPrinting::FrmCheckPrinting(TFrmCheck& window, std::unique_ptr<PrinterAccess> printers)
    : m_window(window),
      m_printers(printers ? std::move(printers) : std::make_unique<QtPrinterAccess>(&window)),
      m_events(window.TblEvents, [&window] { return window.EventIsOkToShow(); }),
      m_job(*this, *m_printers)
{
}

FrmCheckPrinting::~FrmCheckPrinting() = default;

QString FrmCheckPrinting::AutoPrintValue() const
{
    return m_window.AutoPrintValue;
}

int FrmCheckPrinting::dayCount() const
{
    return m_window.SpinEdit1->value();
}

void FrmCheckPrinting::turnFilterOn(int days)
{
    m_window.turnFilterOn(days);
}

int FrmCheckPrinting::eventCount()
{
    return m_window.TblEvents.RecordCount();
}

void FrmCheckPrinting::TblEventsFirst()
{
    m_window.TblEvents.First();
}

void FrmCheckPrinting::closeWindow()
{
    m_window.close();
}

CalendarHeading FrmCheckPrinting::calendarHeading()
{
    return {m_window.Panel1->text(), int(m_window.ListBox1->entries().size()),
            m_window.ComboUsers->currentText()};
}
