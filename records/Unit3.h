#pragma once

#include "records/engines/Connection.h"
#include "records/dataset/DataSource.h"
#include "records/dataset/LiveView.h"
#include "records/dataset/TableDataSet.h"

#include <memory>

// The records store: the connection, the student table and the data source every bound control
// of every window uses.
class TDataModule3 {
public:
    TDataModule3();
    ~TDataModule3();

    // Connects and opens the table with its first screenful, the rest following on a thread of its
    // own, and from then on follows other programs' changes (LiveView); throws UserFacingError. Whatever failed stays closed, and the module stays usable: its
    // operations then report the closed table.
    void open();
    // Once open: which of the student fields the table lacks, for the user; empty when none.
    QString missingFieldsMessage() const;
    // Once open on a file: a warning when other accounts may write in its folder, and so replace or
    // remove the register itself; empty otherwise.
    QString sharedFolderMessage() const;

    // What the list's status line says (LiveView::status): empty while it follows every change.
    // The handler is told each time it changes.
    QString listStatus() const { return m_liveView ? m_liveView->status() : QString(); }
    void setListStatusHandler(LiveView::StatusHandler handler) { m_listStatusHandler = std::move(handler); }
    // How a wait for the rest of the table shows its progress (LiveView::WaitProgress).
    void setWaitProgress(LiveView::WaitProgress progress) { m_waitProgress = std::move(progress); }

    Connection ADOConnection1;  // to the register: the file, or the server
    TableDataSet TInfSt;        // the student table, StudentRecord::tableName
    DataSource DSInfST;         // over TInfSt; the windows name it "DataModule3.DSInfST"

private:
    LiveView::StatusHandler m_listStatusHandler;
    LiveView::WaitProgress m_waitProgress;
    std::unique_ptr<LiveView> m_liveView;  // while the table is open
};

extern TDataModule3 *DataModule3;
