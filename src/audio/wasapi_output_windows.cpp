// The audio output on Windows: WASAPI in shared mode, against the system's
// COM interfaces as MinGW-w64's headers declare them.
#include <initguid.h>  // defines the interface and property keys used below, here

#include <windows.h>

#include <audioclient.h>
#include <functiondiscoverykeys_devpkey.h>
#include <ksmedia.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "audio/device_format.h"
#include "audio/wasapi_output.h"

namespace sp {

namespace {

// The device's buffer: 100 ms, in the 100-nanosecond units of REFERENCE_TIME.
// Small beside the two-second stream buffer; the feeding thread tops it up
// each time the device has played a period of it.
constexpr REFERENCE_TIME DeviceBufferDuration = 1000000;
// The longest the feeding thread waits for the device's call before it looks
// at the device's buffer all the same (a device that stops signalling).
constexpr DWORD FeedPollMs = 50;
// Flags of IAudioClient::Initialize that MinGW-w64's audioclient.h does not
// name: the system converts a format the device does not take itself (a
// rate, a sample type) to the device's, with its default resampling quality.
constexpr DWORD StreamFlagAutoConvertPcm = 0x80000000;
constexpr DWORD StreamFlagSrcDefaultQuality = 0x08000000;
constexpr int StreamChannels = 2;
constexpr int StreamBitsPerSample = 16;
constexpr int BitsPerByte = 8;

constexpr const char* DriverName = "WASAPI";

// Releases a COM interface pointer on leaving the scope.
template <class T>
struct ComRef {
  T* p = nullptr;
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() { reset(); }
  void reset() {
    if (p) p->Release();
    p = nullptr;
  }
  T* release() {
    T* q = p;
    p = nullptr;
    return q;
  }
  T* operator->() const { return p; }
  void** out() {
    reset();
    return reinterpret_cast<void**>(&p);
  }
};

// COM for the calling thread, in the multithreaded apartment, for the
// object's lifetime. A thread already in another apartment keeps it.
class ComScope {
 public:
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  // False when COM cannot be used at all on this thread.
  bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

std::string narrow(const wchar_t* text) {
  if (!text) return "";
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return "";
  std::string out(size_t(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
  out.resize(size_t(bytes - 1));
  return out;
}

// What a failed call's HRESULT means, for messages.
std::string describeResult(HRESULT hr) {
  std::string text;
  switch (hr) {
    case HRESULT_FROM_WIN32(ERROR_NOT_FOUND): text = "Windows reports no audio output device"; break;
    case AUDCLNT_E_UNSUPPORTED_FORMAT: text = "the device does not take the format"; break;
    case AUDCLNT_E_DEVICE_IN_USE: text = "another program has the device to itself"; break;
    case AUDCLNT_E_DEVICE_INVALIDATED: text = "the device has gone (unplugged or disabled)"; break;
    case AUDCLNT_E_SERVICE_NOT_RUNNING: text = "the Windows audio service is not running"; break;
    default: {
      char* message = nullptr;
      const DWORD n =
          FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, DWORD(hr), 0, reinterpret_cast<char*>(&message), 0, nullptr);
      if (n > 0 && message) {
        text.assign(message, n);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' '))
          text.pop_back();
      }
      if (message) LocalFree(message);
      if (text.empty()) text = "the audio system failed";
    }
  }
  char code[32];
  std::snprintf(code, sizeof code, " (0x%08lx)", static_cast<unsigned long>(hr));
  return text + code;
}

std::string friendlyName(IMMDevice* device) {
  ComRef<IPropertyStore> properties;
  if (FAILED(device->OpenPropertyStore(STGM_READ, &properties.p))) return "";
  PROPVARIANT value;
  PropVariantInit(&value);
  std::string name;
  if (SUCCEEDED(properties->GetValue(PKEY_Device_FriendlyName, &value)) && value.vt == VT_LPWSTR)
    name = narrow(value.pwszVal);
  PropVariantClear(&value);
  return name;
}

bool makeEnumerator(ComRef<IMMDeviceEnumerator>& enumerator, std::string& reason) {
  const HRESULT hr =
      CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator), enumerator.out());
  if (FAILED(hr)) {
    reason = "the Windows audio device list is not available: " + describeResult(hr);
    return false;
  }
  return true;
}

// The active output devices.
bool outputDevices(IMMDeviceEnumerator* enumerator, ComRef<IMMDeviceCollection>& devices, UINT& count, std::string& reason) {
  HRESULT hr = enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &devices.p);
  count = 0;
  if (SUCCEEDED(hr)) hr = devices->GetCount(&count);
  if (FAILED(hr)) {
    reason = "cannot list the audio output devices: " + describeResult(hr);
    return false;
  }
  return true;
}

// The device named `name` (empty: the default output device).
bool findDevice(const std::string& name, ComRef<IMMDevice>& device, std::string& reason) {
  ComRef<IMMDeviceEnumerator> enumerator;
  if (!makeEnumerator(enumerator, reason)) return false;
  if (name.empty()) {
    const HRESULT hr = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device.p);
    if (FAILED(hr)) {
      reason = describeResult(hr);
      return false;
    }
    return true;
  }
  ComRef<IMMDeviceCollection> devices;
  UINT count = 0;
  if (!outputDevices(enumerator.p, devices, count, reason)) return false;
  for (UINT i = 0; i < count; ++i) {
    ComRef<IMMDevice> candidate;
    if (SUCCEEDED(devices->Item(i, &candidate.p)) && friendlyName(candidate.p) == name) {
      device.p = candidate.release();
      return true;
    }
  }
  reason = "no audio output device is named \"" + name + "\" (songplayer --list-devices names them)";
  return false;
}

// The stream's own format: 44100 Hz, 16-bit, stereo.
WAVEFORMATEX streamWaveFormat() {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = StreamChannels;
  format.nSamplesPerSec = StreamRate;
  format.wBitsPerSample = StreamBitsPerSample;
  format.nBlockAlign = WORD(StreamChannels * StreamBitsPerSample / BitsPerByte);
  format.nAvgBytesPerSec = DWORD(StreamRate) * format.nBlockAlign;
  format.cbSize = 0;
  return format;
}

// The device's format as a DeviceFormat; false for one we cannot write
// (not integer or float samples of 16, 24 or 32 bits).
bool readDeviceFormat(const WAVEFORMATEX& wave, DeviceFormat& format) {
  WORD tag = wave.wFormatTag;
  if (tag == WAVE_FORMAT_EXTENSIBLE) {
    if (wave.cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) return false;
    const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(wave);
    if (IsEqualGUID(extensible.SubFormat, KSDATAFORMAT_SUBTYPE_PCM)) tag = WAVE_FORMAT_PCM;
    else if (IsEqualGUID(extensible.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)) tag = WAVE_FORMAT_IEEE_FLOAT;
    else return false;
  }
  format.rate = int(wave.nSamplesPerSec);
  format.channels = int(wave.nChannels);
  if (tag == WAVE_FORMAT_IEEE_FLOAT && wave.wBitsPerSample == 32) format.type = DeviceSampleType::Float32;
  else if (tag == WAVE_FORMAT_PCM && wave.wBitsPerSample == 16) format.type = DeviceSampleType::Int16;
  else if (tag == WAVE_FORMAT_PCM && wave.wBitsPerSample == 24) format.type = DeviceSampleType::Int24;
  else if (tag == WAVE_FORMAT_PCM && wave.wBitsPerSample == 32) format.type = DeviceSampleType::Int32;
  else return false;
  return format.channels > 0 && int(wave.nBlockAlign) == format.channels * deviceSampleBytes(format.type);
}

}  // namespace

struct WasapiOutput::Device {
  ComScope com;
  ComRef<IMMDevice> device;
  ComRef<IAudioClient> client;
  ComRef<IAudioRenderClient> render;
  HANDLE bufferEvent = nullptr;  // the device asks for more
  HANDLE stopEvent = nullptr;    // the feeding thread is to end
  UINT32 bufferFrames = 0;
  DeviceFormat format{StreamRate, StreamChannels, DeviceSampleType::Int16};
  bool convert = false;          // the device takes its own sample type
  std::vector<int16_t> scratch;  // the stream's frames before conversion
  std::atomic<bool> playing{false};
  std::atomic<bool> failed{false};  // the device went away: feeding stopped
  std::thread feeder;

  Device() = default;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  ~Device() {
    if (feeder.joinable()) {
      SetEvent(stopEvent);
      feeder.join();
    }
    if (client.p) client->Stop();
    render.reset();
    client.reset();
    device.reset();
    if (bufferEvent) CloseHandle(bufferEvent);
    if (stopEvent) CloseHandle(stopEvent);
  }

  // Initializes the client in shared mode with `wave`; false (the client
  // spent: a new one is activated for the next try) when refused.
  bool initialize(const WAVEFORMATEX* wave, DWORD extraFlags, HRESULT& hr) {
    hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.out());
    if (FAILED(hr)) return false;
    hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK | extraFlags, DeviceBufferDuration,
                            0, wave, nullptr);
    if (FAILED(hr)) client.reset();
    return SUCCEEDED(hr);
  }

  // Our format as it is; else converted by the system; else the device's
  // own sample type at the stream's rate, converted here.
  bool chooseFormat(std::string& reason) {
    const WAVEFORMATEX ours = streamWaveFormat();
    HRESULT hr = S_OK;
    if (initialize(&ours, 0, hr)) return true;
    if (hr != AUDCLNT_E_UNSUPPORTED_FORMAT && hr != E_INVALIDARG) {
      reason = describeResult(hr);
      return false;
    }
    if (initialize(&ours, StreamFlagAutoConvertPcm | StreamFlagSrcDefaultQuality, hr)) return true;
    ComRef<IAudioClient> probe;
    hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, probe.out());
    WAVEFORMATEX* mix = nullptr;
    if (SUCCEEDED(hr)) hr = probe->GetMixFormat(&mix);
    if (FAILED(hr)) {
      reason = describeResult(hr);
      return false;
    }
    probe.reset();
    std::string why;
    bool ok = readDeviceFormat(*mix, format);
    if (!ok) why = "its own format is one songplayer cannot write";
    else if (!streamFitsDevice(format, why)) ok = false;
    if (ok && !initialize(mix, 0, hr)) {
      why = describeResult(hr);
      ok = false;
    }
    CoTaskMemFree(mix);
    if (!ok) {
      reason = "the device refuses 44100 Hz 16-bit stereo and " + why;
      return false;
    }
    convert = true;
    return true;
  }

  // Tops up the device's buffer from the ring's play cursor on.
  void feed(StreamRing& ring) {
    UINT32 queued = 0;
    HRESULT hr = client->GetCurrentPadding(&queued);
    const UINT32 frames = SUCCEEDED(hr) ? framesToFill(bufferFrames, queued) : 0;
    if (FAILED(hr)) {
      failed.store(true);
      return;
    }
    if (frames == 0) return;
    BYTE* data = nullptr;
    hr = render->GetBuffer(frames, &data);
    if (FAILED(hr)) {
      failed.store(true);
      return;
    }
    if (convert) {
      ring.read(reinterpret_cast<uint8_t*>(scratch.data()), frames * BytesPerFrame);
      convertStreamFrames(scratch.data(), frames, format, data);
    } else {
      ring.read(data, frames * BytesPerFrame);
    }
    render->ReleaseBuffer(frames, 0);
  }

  void run(StreamRing& ring) {
    const ComScope threadCom;
    const HANDLE events[] = {stopEvent, bufferEvent};
    for (;;) {
      const DWORD woke = WaitForMultipleObjects(2, events, FALSE, FeedPollMs);
      if (woke == WAIT_OBJECT_0) break;
      if (playing.load() && !failed.load()) feed(ring);
    }
  }
};

WasapiOutput::WasapiOutput() = default;

WasapiOutput::~WasapiOutput() { release(); }

bool WasapiOutput::open(const std::string& deviceName, std::string& reason) {
  release();
  auto d = std::make_unique<Device>();
  if (!d->com.usable()) {
    reason = "COM cannot be used: " + describeResult(d->com.result());
    return false;
  }
  if (!findDevice(deviceName, d->device, reason)) return false;
  if (!d->chooseFormat(reason)) return false;
  HRESULT hr = d->client->GetBufferSize(&d->bufferFrames);
  if (SUCCEEDED(hr)) hr = d->client->GetService(__uuidof(IAudioRenderClient), d->render.out());
  d->bufferEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  d->stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (SUCCEEDED(hr) && (!d->bufferEvent || !d->stopEvent)) hr = HRESULT_FROM_WIN32(GetLastError());
  if (SUCCEEDED(hr)) hr = d->client->SetEventHandle(d->bufferEvent);
  if (FAILED(hr)) {
    reason = describeResult(hr);
    return false;
  }
  d->scratch.assign(size_t(d->bufferFrames) * StreamChannels, 0);

  // Clear the whole buffer: playback starts with two seconds of silence.
  LockedRegions regions;
  ring_.lock(0, StreamBytes, regions);
  std::fill(regions.first, regions.first + regions.firstBytes / 2, int16_t(0));
  ring_.unlock();

  Device* device = d.get();
  device->feeder = std::thread([device, this] { device->run(ring_); });
  device_ = std::move(d);
  return true;
}

void WasapiOutput::release() { device_.reset(); }

bool WasapiOutput::play() {
  if (!device_) return false;
  // The feeding thread fills the device's buffer before it starts.
  device_->playing.store(true);
  SetEvent(device_->bufferEvent);
  const HRESULT hr = device_->client->Start();
  if (FAILED(hr) && hr != AUDCLNT_E_NOT_STOPPED) {
    device_->playing.store(false);
    return false;
  }
  return true;
}

void WasapiOutput::stop() {
  if (!device_) return;
  device_->playing.store(false);
  device_->client->Stop();
}

std::string WasapiOutput::driverName() const { return device_ ? DriverName : ""; }

std::string WasapiOutput::deviceFormat() const { return device_ ? describeDeviceFormat(device_->format) : ""; }

void showAudioLibraryMessages(bool) {}

bool listOutputDevices(std::vector<std::string>& names, std::string& driver, std::string& reason) {
  names.clear();
  driver = DriverName;
  const ComScope com;
  if (!com.usable()) {
    reason = "COM cannot be used: " + describeResult(com.result());
    return false;
  }
  ComRef<IMMDeviceEnumerator> enumerator;
  if (!makeEnumerator(enumerator, reason)) return false;
  ComRef<IMMDeviceCollection> devices;
  UINT count = 0;
  if (!outputDevices(enumerator.p, devices, count, reason)) return false;
  if (count == 0) {
    reason = describeResult(HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
    return false;
  }
  for (UINT i = 0; i < count; ++i) {
    ComRef<IMMDevice> device;
    if (SUCCEEDED(devices->Item(i, &device.p))) names.push_back(friendlyName(device.p));
  }
  return true;
}

}  // namespace sp
