# Installs the package with the setuptools of the system (no build
# requirements to fetch): pip install ./python
from setuptools import setup

setup(
    name="tolvane",
    version="0.1.0",
    description="Python binding of the tolvane painting and image-processing engine",
    long_description=open("README.md", encoding="utf-8").read(),
    long_description_content_type="text/markdown",
    python_requires=">=3.11",
    packages=["tolvane"],
    package_data={"tolvane": ["py.typed"]},
    install_requires=["numpy"],
)
