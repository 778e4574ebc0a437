-- The demo game: says hello and keeps a heartbeat going.
release_print("demo: hello from main.lua")
