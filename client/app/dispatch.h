// The routing of the game server's messages to the areas that handle them.
// The connection below only frames and delivers the messages; what each one
// means is decided here, at the top, where every area is in reach.
#pragma once

// Plays the chime of a message (zero-terminated): arrivals and departures
// have one, unless they are an ignored user's.
void PlayChime(const char* message);

// Routes a received message (zero-terminated) by its first letter to its
// handler, after its chime. Handlers get the text after the letter; the chat
// handler leaves it unchanged, since the chat log reads the same buffer
// afterwards.
void DispatchServerMessage(char* text);
