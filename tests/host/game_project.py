"""A game project folder for the tests that run the real executable."""
import os


def project(root, name, main_lua):
    """Makes root/name with src/main.lua holding `main_lua`; returns the folder."""
    folder = os.path.join(root, name)
    os.makedirs(os.path.join(folder, "src"))
    with open(os.path.join(folder, "src", "main.lua"), "w") as f:
        f.write(main_lua)
    return folder
