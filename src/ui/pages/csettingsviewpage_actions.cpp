// The settings form's reactions to the user: the proxy fields, the folder choosers,
// the automatic searches, About Qt, the re-download of the data index and the
// unregistering of the account.

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSpinBox>
#include <QToolButton>

#include "commands/cprogramcommandqueue.h"
#include "foundation/cioutils.h"
#include "foundation/clogger.h"
#include "foundation/ctranslator.h"
#include "model/cmainwindowmodel.h"
#include "ui/pages/csettingsviewpage.h"
#include "ui/window/cmainwindow.h"

namespace {

// As long as the queue waits for a running task when the program quits.
const int kTaskStopWait = 10000;

bool isXPlane(int simulator) {
    return simulator == SIM_XP9 || simulator == SIM_XP10 || simulator == SIM_XP11;
}

}  // namespace

// ---------------------------------------------------------------- proxy fields

void CSettingsViewPage::onProxyEnableStateChanged(int state) {
    onEnableProxyCheckboxChanged(state != Qt::Unchecked);
}

void CSettingsViewPage::onProxyAuthStateChanged(int state) {
    onProxyAuthCheckboxChanged(state != Qt::Unchecked);
}

void CSettingsViewPage::onEnableProxyCheckboxChanged(bool enabled) {
    proxyUrlEdit->setEnabled(enabled);
    proxyPortSpinBox->setEnabled(enabled);
    proxyAuthCheckbox->setEnabled(enabled);
    if (!enabled) proxyAuthCheckbox->setCheckState(Qt::Unchecked);  // its own handler runs too
    const bool credentials = enabled && proxyAuthCheckbox->checkState() != Qt::Unchecked;
    proxyUsernameEdit->setEnabled(credentials);
    proxyPasswordEdit->setEnabled(credentials);
    proxyDomainEdit->setEnabled(credentials);
}

void CSettingsViewPage::onProxyAuthCheckboxChanged(bool enabled) {
    proxyUsernameEdit->setEnabled(enabled);
    proxyPasswordEdit->setEnabled(enabled);
    proxyDomainEdit->setEnabled(enabled);
}

// ---------------------------------------------------------------- folders

void CSettingsViewPage::onSimulatorPathClicked(int simulator) {
    selectSimulatorPath(simulator);
}

void CSettingsViewPage::selectSimulatorPath(int simulator) {
    const SimulatorControls controls = simulatorControls(simulator);
    if (!controls.simulator) return;
    // X-Plane is picked as an application bundle, which only the platform's own
    // dialog offers as a file.
    const QFileDialog::Options options =
        isXPlane(simulator) ? QFileDialog::Options() : QFileDialog::DontUseNativeDialog;
    QPointer<CSettingsViewPage> self(this);
    const QString file =
        QFileDialog::getOpenFileName(parentWidget(), tr("Please select a location for your flight simulator..."),
                                     QString(), simulatorFileFilter(simulator), nullptr, options);
    if (!self || file.isEmpty()) return;
    controls.pathEdit->setText(QDir::toNativeSeparators(QFileInfo(file).dir().path()));
    if (controls.autoSearch) controls.autoSearch->setChecked(true);
}

void CSettingsViewPage::setSimulatorDefaultPath(int simulator) {
    const SimulatorControls controls = simulatorControls(simulator);
    if (!controls.simulator) return;
    controls.pathEdit->setText(CIOUtils::Path::simulatorDefaultPath(simulator, true));
}

void CSettingsViewPage::onAutoSearchClicked(int simulator) {
    const SimulatorControls controls = simulatorControls(simulator);
    if (!controls.autoSearch) return;
    // Ticked again, the folder last saved comes back, not the one last typed.
    if (controls.autoSearch->isChecked())
        setSimulatorDefaultPath(simulator);
    else
        controls.pathEdit->clear();
}

void CSettingsViewPage::onBackupFolderClicked() {
    QPointer<CSettingsViewPage> self(this);
    QFileDialog dialog(this, tr("Select a folder"), backupPathEdit->text(), QString());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    const int result = dialog.exec();
    if (!self || result != QDialog::Accepted) return;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return;
    backupPathEdit->setText(QDir::toNativeSeparators(chosen.first()));
}

// ---------------------------------------------------------------- account, software, index

void CSettingsViewPage::onUnregisterAccountClicked() {
    // The user's own work goes with the account: the questions say so, and Enter keeps it.
    const QString text =
        tr("Would you really like to unregister your Aerovanta account from this computer?\n\n") +
        tr("You will not be able to download or restore data.\n\n") +
        tr("Your settings and your add-on mappings will be removed from this computer: you will have to scan for "
           "your add-ons or import a mapping again. The catalogue of supported add-ons is simply downloaded "
           "again.\n\n") +
        tr("Would you like to continue?");
    if (QMessageBox::warning(nullptr, tr("Unregister Aerovanta Account"), text, QMessageBox::Yes | QMessageBox::No,
                             QMessageBox::No) != QMessageBox::Yes)
        return;
    if (QMessageBox::warning(nullptr, tr("Unregister Account"),
                             tr("The current Aerovanta account is about to be unregistered from this computer. You "
                                "will be asked to login at next startup. The program will now quit to finish the "
                                "process. \n\nWould you like to continue?"),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    CV_LOG(LEVEL_TRACE, QStringLiteral("Unregistering the account."));
    // No task may go on writing into the add-on folders or the data folder while
    // the files go and the program ends.
    if (!CProgramCommandQueue::instance()->stopAll(kTaskStopWait))
        CV_LOG(LEVEL_WARNING, QStringLiteral("A running task did not end before the account was unregistered."));
    QFile::remove(CIOUtils::Path::defaultDataIndexPath());
    QFile::remove(CIOUtils::Path::defaultMappingFilePath());
    QFile::remove(CIOUtils::Path::defaultConfigPath());
    QCoreApplication::exit(0);
}

void CSettingsViewPage::onAboutQtClicked() {
    QMessageBox::aboutQt(nullptr, QStringLiteral("About Qt"));
}

void CSettingsViewPage::onRedownloadIndexClicked() {
    // Through the model's gate: the run waits for tasks, a scan and unsaved mapping
    // edits, which a run would otherwise replace under them.
    auto* window = qobject_cast<CMainWindow*>(this->window());
    CMainWindowModel* model = window ? window->model() : nullptr;
    if (!model) return;
    model->requestDataIndexRun(RUN_FOR_REDOWNLOAD);
}
