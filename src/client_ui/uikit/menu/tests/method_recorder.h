/*
 * Receives the calls a menu makes by method name and keeps them for the tests to read. Methods
 * that take an int and a string pass their own name and both arguments to record, which appends
 * them to calls; the show method just raises a counter. A test triggers an entry, then looks at
 * calls or showCalls directly.
 */
#pragma once

// The method object of the menu tests: every method a description names
// records its name and arguments.

#include <QObject>
#include <QString>
#include <QVector>

namespace menu_test {

struct MethodCall {
    QString method;
    int intParam = 0;
    QString stringParam;
};

class MethodRecorder : public QObject {
    Q_OBJECT
public:
    QVector<MethodCall> calls;
    // The show method has no arguments to keep, so it is counted here and leaves calls untouched.
    int showCalls = 0;

    // Q_INVOKABLE lets the meta-object system find a method by name at run time, so renaming one
    // breaks the descriptions that name it. The literal passed to record must repeat the name,
    // since tests compare against it.
    Q_INVOKABLE void refreshDevice(int i, const QString& s) { record("refreshDevice", i, s); }
    Q_INVOKABLE void renameDevice(int i, const QString& s) { record("renameDevice", i, s); }
    Q_INVOKABLE void onRestoreSoundAfterControll(int i, const QString& s) {
        record("onRestoreSoundAfterControll", i, s);
    }
    Q_INVOKABLE void quitControl(int i, const QString& s) { record("quitControl", i, s); }
    Q_INVOKABLE void switchToNextScreen(int i, const QString& s) { record("switchToNextScreen", i, s); }
    Q_INVOKABLE void changeFullScreen(int i, const QString& s) { record("changeFullScreen", i, s); }
    Q_INVOKABLE void changeScreenResolution(int i, const QString& s) { record("changeScreenResolution", i, s); }
    Q_INVOKABLE void changeVideoQuality(int i, const QString& s) { record("changeVideoQuality", i, s); }
    Q_INVOKABLE void changeFrameRate(int i, const QString& s) { record("changeFrameRate", i, s); }
    Q_INVOKABLE void enableHDR(int i, const QString& s) { record("enableHDR", i, s); }
    Q_INVOKABLE void onVolumeChanged(int i, const QString& s) { record("onVolumeChanged", i, s); }
    Q_INVOKABLE void onWindowOpacityChanged(int i, const QString& s) { record("onWindowOpacityChanged", i, s); }
    Q_INVOKABLE void onControlledMute(int i, const QString& s) { record("onControlledMute", i, s); }
    Q_INVOKABLE void userFeedback(int i, const QString& s) { record("userFeedback", i, s); }
    Q_INVOKABLE void setRefreshCodeFrequency(int i, const QString& s) { record("setRefreshCodeFrequency", i, s); }
    Q_INVOKABLE void setVerifyCodeType(int i, const QString& s) { record("setVerifyCodeType", i, s); }
    Q_INVOKABLE void changeWindowMode(int i, const QString& s) { record("changeWindowMode", i, s); }
    Q_INVOKABLE void reportCloudBackrunFeatureShow() { ++showCalls; }

private:
    // Appending keeps the order of the calls, so calls.last() is the newest.
    void record(const char* method, int i, const QString& s) { calls.append({QString::fromLatin1(method), i, s}); }
};

}  // namespace menu_test
