// Limits both ends of the game connection keep to: the client holds what it
// is sent in buffers of these sizes, and the server sends and accepts
// nothing that does not fit them.
#pragma once

// A frame is two hexadecimal digits giving its whole length (the digits
// included) and the message body; the longest frame is 255 bytes.
inline constexpr int kMaxFrameLength = 255;
inline constexpr int kMaxMessageLength = kMaxFrameLength - 2;

// The scene, in pixels.
inline constexpr int kSceneWidth = 640;
inline constexpr int kSceneHeight = 480;

// The other characters and presents a client shows at once.
inline constexpr int kAvatarSlots = 35;

// Text buffers of the client, the terminating zero included.
inline constexpr int kBalloonTextSize = 128;
inline constexpr int kHandleNameSize = 32;
inline constexpr int kTickerTextSize = 156;

// The longest profile update request, its letter included.
inline constexpr int kMaxProfileRequest = 127;
