-- The host runs a project's main.lua; the script ends the process with its status.
release_print("smoke: running")
os.exit(0)
