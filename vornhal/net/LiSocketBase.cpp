/*
 * Default bodies of LiSocketBase's virtual operations: each returns 0, false or, for Accept, a
 * null reference, and none records an error in last_error. An implementation therefore overrides
 * only what it supports, and the rest fails quietly. AllSocketsFreeMemory is the only body here
 * that reports anything.
 */
#include "LiSocketBase.h"

#include "task_std.h"

LiSocketBase::~LiSocketBase() = default;

bool LiSocketBase::IsLiSocketTCP() const {
    return false;
}
bool LiSocketBase::IsLiSocketUDP() const {
    return false;
}
bool LiSocketBase::IsLiSocketRAW() const {
    return false;
}
// addr and port are left as the caller set them, unlike LiSocketVCpp, which writes its stored
// values even when it fails.
short LiSocketBase::GetLAddrLPort(unsigned int&, IpPort&) {
    return 0;
}
short LiSocketBase::GetDAddrDPort(unsigned int&, IpPort&) {
    return 0;
}
short LiSocketBase::Bind(unsigned int, IpPort) {
    return 0;
}
short LiSocketBase::Listen(int) {
    return 0;
}
AMem<LiSocketBase> LiSocketBase::Accept(long) {
    return AMem<LiSocketBase>();
}
short LiSocketBase::Connect(unsigned int, IpPort, long) {
    return 0;
}
short LiSocketBase::WaitForConnect(long) {
    return 0;
}
bool LiSocketBase::IsConnected() {
    return false;
}
int LiSocketBase::ReceiveAvail() {
    return 0;
}
int LiSocketBase::ReceiveAvailPkts() {
    return 0;
}
int LiSocketBase::ReceiveNextPktSize() {
    return 0;
}
int LiSocketBase::SendAvail() {
    return 0;
}
int LiSocketBase::NotYetDelivered() {
    return 0;
}
int LiSocketBase::PendingConnections() {
    return 0;
}
short LiSocketBase::RegisterReadable(UserWaitNode&) {
    return 0;
}
short LiSocketBase::RegisterWriteable(UserWaitNode&) {
    return 0;
}
short LiSocketBase::RegisterStateChange(UserWaitNode&) {
    return 0;
}
// Returns false, the answer that the socket can be waited on, without writing fd, so the caller's
// own value of fd stands.
short LiSocketBase::RegisterReadable(int&) {
    return 0;
}
short LiSocketBase::RegisterWriteable(int&) {
    return 0;
}
short LiSocketBase::RegisterStateChange(int&) {
    return 0;
}
short LiSocketBase::DeRegisterReadable(UserWaitNode&) {
    return 0;
}
short LiSocketBase::DeRegisterWriteable(UserWaitNode&) {
    return 0;
}
short LiSocketBase::DeRegisterStateChange(UserWaitNode&) {
    return 0;
}
// Here 0 is a byte count, which callers read as nothing received rather than as the count failure
// -1.
int LiSocketBase::Receive(void*, int, int, long, unsigned int) {
    return 0;
}
int LiSocketBase::ReceiveFrom(void*, int, int, long, unsigned int, unsigned int&, IpPort&) {
    return 0;
}
int LiSocketBase::Send(void const*, int, long, unsigned int) {
    return 0;
}
int LiSocketBase::SendTo(void const*, int, long, unsigned int, unsigned int, IpPort) {
    return 0;
}
short LiSocketBase::FlushSend(short) {
    return 0;
}
short LiSocketBase::FlushSend10Ms() {
    return 0;
}
short LiSocketBase::FlushSendOnIdle() {
    return 0;
}
short LiSocketBase::FlushSendOnIdle10Ms() {
    return 0;
}
short LiSocketBase::FlushACKOnIdle() {
    return 0;
}
short LiSocketBase::FlushACKOnIdle10Ms() {
    return 0;
}
short LiSocketBase::Push(long) {
    return 0;
}
short LiSocketBase::ShutdownReceive(short) {
    return 0;
}
short LiSocketBase::ShutdownSend() {
    return 0;
}
short LiSocketBase::AttemptClose(long) {
    return 0;
}
// Abort and Close answer false here, while LiSocketVCpp's versions always return true.
short LiSocketBase::Abort() {
    return 0;
}
short LiSocketBase::Close(long) {
    return 0;
}

// Reports through __FailT__ on every call and frees nothing.
int LiSocketBase::AllSocketsFreeMemory(int) {
    __FailT__("AllSocketsFreeMemory () unsupported", 57, "lsock");
    return 0;
}
